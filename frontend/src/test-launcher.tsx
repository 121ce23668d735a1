import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, vi } from "vitest";
import { bindBackend, type LauncherBackend } from "./backend/backend";
import { createMockBackend } from "./backend/mock";
import { LauncherProvider } from "./state/LauncherProvider";

// Puts the tests of a file on a fake clock, which moves the simulated back end's timers only when told.
export function useFakeClock() {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

export const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

// Renders part of the page under the provider, with the simulated back end that the page address asks
// for; `change` may make that back end fail where the desktop bridge cannot.
export function renderWithMock(
  search: string,
  children: ReactNode,
  change: (backend: LauncherBackend) => LauncherBackend = (backend) => backend,
) {
  window.history.replaceState(null, "", `/${search}`);
  return render(<LauncherProvider backend={change(bindBackend(createMockBackend()))}>{children}</LauncherProvider>);
}
