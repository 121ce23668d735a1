import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { bindBackend } from "../backend/backend";
import { createMockBackend } from "../backend/mock";
import { LauncherProvider, useLauncher, type Launcher } from "./LauncherProvider";

let launcher: Launcher;

function Probe() {
  launcher = useLauncher();
  return (
    <ul>
      {launcher.toasts.map((toast) => (
        <li key={toast.id} data-tone={toast.tone}>
          {toast.text}
        </li>
      ))}
    </ul>
  );
}

function start(search: string) {
  window.history.replaceState(null, "", `/${search}`);
  const backend = bindBackend(createMockBackend());
  return render(
    <LauncherProvider backend={backend}>
      <Probe />
    </LauncherProvider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

test("a scenario's job is followed from its first event to its notice", async () => {
  start("?mock=verifying");
  await advance(1000);
  expect(launcher.job).toMatchObject({ job: 1, kind: "verify", stage: "verify", total: 3_997_593_064 });
  await advance(47 * 400);
  expect(launcher.job).toBeNull();
  expect(launcher.statusTick).toBe(1);
  expect(launcher.results.nr1).toMatchObject({ kind: "verify", status: "ok", message: "All files match." });
  expect(screen.getByText("All game files match.").dataset.tone).toBe("ok");
  expect(launcher.snapshot?.job).toBeNull();
  await advance(4200);
  expect(screen.queryByText("All game files match.")).toBeNull();
});

test("a failed launch leaves its result and a fresh snapshot", async () => {
  start("?mock=installed&autoplay=1&runtime=3");
  await advance(250);
  expect((await launcher.backend.getSnapshot()).game_running).toBe("nr1");
  expect(launcher.results).toEqual({});
  await advance(300);
  expect(launcher.snapshot?.game_running).toBeNull();
  expect(launcher.statusTick).toBe(1);
  expect(launcher.results.nr1).toMatchObject({ kind: "launch", status: "error", code: 3 });
  act(() => launcher.clearResult("nr1"));
  expect(launcher.results).toEqual({});
});

test("run shows a refusal as a warning and gives nothing", async () => {
  start("?mock=playing");
  await advance(10);
  let answer: unknown = "unset";
  await act(async () => {
    answer = await launcher.run(launcher.backend.launchGame("nr1"));
  });
  expect(answer).toBeUndefined();
  expect(screen.getByText("Wait for the running job or game to finish first.").dataset.tone).toBe("warn");
  await act(async () => {
    answer = await launcher.run(launcher.backend.exportTarget("nr1", "/tmp"));
  });
  expect(answer).toBe("/tmp/kestrun-nr1-exports");
});

test("toasts count from 1 and default to information", async () => {
  start("");
  await advance(10);
  act(() => {
    launcher.toast("one");
    launcher.toast("two", "ok");
  });
  expect(launcher.toasts).toEqual([
    { id: 1, text: "one", tone: "info" },
    { id: 2, text: "two", tone: "ok" },
  ]);
});

test("useLauncher outside its provider says so", () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  expect(() => render(<Probe />)).toThrow("useLauncher outside provider");
});
