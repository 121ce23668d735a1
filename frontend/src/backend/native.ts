import type { BackendTransport } from "./backend";
import type { EventName, Events, Invoke, Listen } from "./commands";

// How the page talks to the desktop shell:
// - A command is `window.webkit.messageHandlers.kestrun.postMessage({cmd, args})`. The promise it returns
//   resolves with the command's JSON answer or rejects with an Error whose message is the core's sentence.
// - A window operation is the same call with `{host: "minimize" | "toggle_maximize" | "close" |
//   "start_drag"}`; it resolves with null.
// - Events come the other way: the shell calls `window.__kestrun_event(name, payload)` for every event of
//   the core, and the page hands each one to the subscribers of that name. Subscribing is local to the page.

function bridge() {
  const handler = window.webkit?.messageHandlers?.kestrun;
  if (!handler) throw new Error("The desktop bridge is not available.");
  return handler;
}

const invoke: Invoke = (command, args) =>
  bridge().postMessage({ cmd: command, args }) as ReturnType<Invoke>;

type Handler = (payload: never) => void;
const subscribers = new Map<string, Set<Handler>>();

function deliver(name: string, payload: unknown) {
  for (const handler of subscribers.get(name) ?? []) {
    // One failing screen must not keep the event from the others.
    try {
      (handler as (payload: unknown) => void)(payload);
    } catch (error) {
      reportError(error);
    }
  }
}

const listen: Listen = <E extends EventName>(event: E, handler: (payload: Events[E]) => void) => {
  const handlers = subscribers.get(event) ?? new Set<Handler>();
  subscribers.set(event, handlers);
  handlers.add(handler);
  return Promise.resolve(() => {
    handlers.delete(handler);
  });
};

function hostOperation(host: "minimize" | "toggle_maximize" | "close" | "start_drag") {
  return bridge().postMessage({ host }).then(() => undefined);
}

// Elements marked `data-drag-region` move the window when pressed and toggle maximise on a double press,
// as a system title bar would; buttons inside such a region keep their own clicks.
function onDragRegionPress(event: MouseEvent) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest("[data-drag-region]")) return;
  if (event.target.closest("button, a, input, select, textarea")) return;
  event.preventDefault();
  void hostOperation(event.detail === 2 ? "toggle_maximize" : "start_drag");
}

export function createNativeBackend(): BackendTransport {
  window.__kestrun_event = deliver;
  document.addEventListener("mousedown", onDragRegionPress);
  return {
    mode: "native",
    invoke,
    listen,
    window: {
      minimize: () => hostOperation("minimize"),
      toggleMaximize: () => hostOperation("toggle_maximize"),
      close: () => hostOperation("close"),
    },
  };
}
