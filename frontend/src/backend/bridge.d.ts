import type { CommandName } from "./commands";

type HostOperation = "minimize" | "toggle_maximize" | "close" | "start_drag";

interface KestrunBridge {
  postMessage(message: { cmd: CommandName; args: object } | { host: HostOperation }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { kestrun?: KestrunBridge } };
    __kestrun_event?: (name: string, payload: unknown) => void;
  }
}
