import { bindBackend, type BackendTransport, type LauncherBackend } from "./backend";

// Only the chosen back end is fetched: each lives in its own script file.
async function loadTransport(): Promise<BackendTransport> {
  if (window.webkit?.messageHandlers?.kestrun) {
    const { createNativeBackend } = await import("./native");
    return createNativeBackend();
  }
  const { createMockBackend } = await import("./mock");
  return createMockBackend();
}

export async function loadBackend(): Promise<LauncherBackend> {
  return bindBackend(await loadTransport());
}
