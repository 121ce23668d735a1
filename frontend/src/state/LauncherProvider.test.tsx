import { act, render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import type { LauncherBackend } from "../backend/backend";
import { advance, renderWithMock, useFakeClock } from "../test-launcher";
import { useJobView } from "./jobView";
import type { JobView } from "./launcherState";
import { useLauncher, type Launcher } from "./LauncherProvider";
import { useToasts } from "./toasts";

let launcher: Launcher;
let job: JobView | null;

function Probe() {
  launcher = useLauncher();
  job = useJobView();
  return (
    <ul>
      {useToasts().map((toast) => (
        <li key={toast.id} data-tone={toast.tone}>
          {toast.text}
        </li>
      ))}
    </ul>
  );
}

const start = (search: string, change?: (backend: LauncherBackend) => LauncherBackend) =>
  renderWithMock(search, <Probe />, change);

useFakeClock();

test("a scenario's job is followed from its first event to its notice", async () => {
  start("?mock=verifying");
  await advance(1000);
  expect(job).toMatchObject({ job: 1, kind: "verify", stage: "verify", total: 3_997_593_064 });
  // The job started as the page began to listen; the snapshot fetched after that knows it.
  expect(launcher.snapshot?.job).toEqual({ job: 1, kind: "verify", game: "nr1" });
  expect(launcher.busy).toBe(true);
  await advance(47 * 400);
  expect(job).toBeNull();
  expect(launcher.busy).toBe(false);
  expect(launcher.statusTick).toBe(1);
  expect(launcher.results.nr1).toMatchObject({ kind: "verify", status: "ok", message: "All files match." });
  expect(screen.getByText("All game files match.").dataset.tone).toBe("ok");
  expect(launcher.snapshot?.job).toBeNull();
  await advance(4200);
  expect(screen.queryByText("All game files match.")).toBeNull();
});

test("progress events re-render what draws the job, not every reader of the launcher", async () => {
  const renders = { launcher: 0, job: 0 };
  function LauncherReader() {
    useLauncher();
    renders.launcher++;
    return null;
  }
  function JobReader() {
    useJobView();
    renders.job++;
    return null;
  }
  renderWithMock(
    "?mock=verifying",
    <>
      <LauncherReader />
      <JobReader />
    </>,
  );
  await advance(1000);
  const before = { ...renders };
  // One verification step after the other, each drawn on its own.
  for (let step = 0; step < 5; step++) await advance(400);
  expect(renders.job - before.job).toBe(5);
  expect(renders.launcher).toBe(before.launcher);
});

test("a game started as the page began to listen shows, and its failed end leaves a result", async () => {
  start("?mock=installed&autoplay=1&runtime=3");
  await advance(10);
  expect(launcher.listening).toBe(true);
  expect(launcher.snapshot?.game_running).toBe("nr1");
  expect(launcher.busy).toBe(true);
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

test("toasts count from 1, default to information and each leaves after its own 4200 ms", async () => {
  start("");
  await advance(10);
  act(() => launcher.toast("one"));
  await advance(2000);
  act(() => launcher.toast("two", "ok"));
  const shown = () => screen.queryAllByRole("listitem").map((item) => [item.textContent, item.dataset.tone]);
  expect(shown()).toEqual([
    ["one", "info"],
    ["two", "ok"],
  ]);
  await advance(2200);
  expect(shown()).toEqual([["two", "ok"]]);
});

test("the same notice again is a notice of its own, with its own 4200 ms", async () => {
  start("");
  await advance(10);
  act(() => launcher.toast("Choose at least one kind of asset to export.", "warn"));
  await advance(3000);
  act(() => launcher.toast("Choose at least one kind of asset to export.", "warn"));
  const shown = () => screen.queryAllByRole("listitem").map((item) => item.textContent);
  expect(shown()).toEqual(["Choose at least one kind of asset to export.", "Choose at least one kind of asset to export."]);
  await advance(1200);
  expect(shown()).toEqual(["Choose at least one kind of asset to export."]);
  await advance(3000);
  expect(shown()).toEqual([]);
});

test("a subscription that fails at start takes the others back with it", async () => {
  start("?mock=installed", (backend) => ({
    ...backend,
    onExtractorFinished: () => Promise.reject(new Error("no event bus")),
  }));
  await advance(10);
  expect(screen.getByText("no event bus").dataset.tone).toBe("warn");
  expect(launcher.listening).toBe(false);
  // Progress heard without its end would leave a progress panel for good.
  await act(() => launcher.backend.startVerify("nr1"));
  await advance(1000);
  expect(job).toBeNull();
  expect(launcher.busy).toBe(false);
});

test("useLauncher outside its provider says so", () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  expect(() => render(<Probe />)).toThrow("useLauncher outside provider");
});
