import type { EventName, Events, Listen, Unsubscribe } from "../commands";

type Handler = (payload: never) => void;

// The simulated event bus. Scenario jobs wait until the page listens to both job events, since events
// sent before that are never seen.
export class EventHub {
  private handlers = new Map<EventName, Set<Handler>>();
  private heard = new Set<EventName>();
  private whenListening: (() => void) | null;

  constructor(whenListening: () => void) {
    this.whenListening = whenListening;
  }

  listen: Listen = <E extends EventName>(event: E, handler: (payload: Events[E]) => void) => {
    const handlers = this.handlers.get(event) ?? new Set<Handler>();
    this.handlers.set(event, handlers);
    handlers.add(handler);
    this.heard.add(event);
    if (this.whenListening && this.heard.has("extractor://event") && this.heard.has("extractor://finished")) {
      const start = this.whenListening;
      this.whenListening = null;
      start();
    }
    const unsubscribe: Unsubscribe = () => {
      handlers.delete(handler);
    };
    return Promise.resolve(unsubscribe);
  };

  emit<E extends EventName>(event: E, payload: Events[E]) {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      (handler as (payload: Events[E]) => void)(structuredClone(payload));
    }
  }
}
