import { describe, expect, test } from "vitest";
import type { ExtractorEvent, JobFinishedPayload, JobKind, JobStatus, Snapshot } from "../backend/records";
import {
  finishedNotice,
  initialLauncherState,
  launcherReducer,
  type LauncherAction,
  type LauncherState,
} from "./launcherState";

const apply = (actions: LauncherAction[], state: LauncherState = initialLauncherState) =>
  actions.reduce(launcherReducer, state);

const jobEvent = (job: number, event: ExtractorEvent, now = 0): LauncherAction => ({
  type: "jobEvent",
  payload: { job, kind: "extract", game: "nr1", event },
  now,
});

const progress = (job: number, stage: "identify" | "copy" | "prepare", done: number, now: number) =>
  jobEvent(job, { type: "progress", stage, done, total: 1000, file: `file-${done}` }, now);

const discEvent: ExtractorEvent = {
  type: "disc",
  serial: "VQXE_603.04",
  region: "PAL",
  version: "1.00",
  supported: false,
  game: "nr1",
  title: "Nimbus Raiders",
  elf_sha1: "0000mock",
};

const finished = (job: number, kind: JobKind, status: JobStatus, code = 0, message = ""): JobFinishedPayload => ({
  job,
  kind,
  game: "nr1",
  status,
  code,
  message,
  elapsed_ms: 1234,
});

describe("job view", () => {
  test("a running job in the first snapshot becomes an empty view", () => {
    const snapshot = { job: { job: 4, kind: "verify", game: "nr1" } } as Snapshot;
    expect(apply([{ type: "started", snapshot }]).job).toEqual({
      job: 4,
      kind: "verify",
      game: "nr1",
      stage: null,
      done: 0,
      total: 0,
      file: "",
      disc: null,
      copyStart: null,
    });
    expect(apply([{ type: "started", snapshot: { job: null } as Snapshot }]).job).toBeNull();
  });

  test("an event of another job replaces the view with a fresh one", () => {
    const state = apply([progress(6, "copy", 500, 10), jobEvent(6, discEvent), progress(7, "identify", 20, 20)]);
    expect(state.job).toMatchObject({ job: 7, stage: "identify", done: 20, total: 1000, disc: null, copyStart: null });
  });

  test("info, error and done events only pick the view", () => {
    const state = apply([
      jobEvent(3, { type: "info", message: "hello" }),
      jobEvent(3, { type: "error", code: 10, message: "no" }),
    ]);
    expect(state.job).toMatchObject({ job: 3, stage: null, done: 0, file: "" });
  });

  test("the copy stage keeps the time and amount of its first event", () => {
    const firstCopy = apply([progress(1, "identify", 10, 100), progress(1, "copy", 50, 200), progress(1, "copy", 90, 300)]);
    expect(firstCopy.job?.copyStart).toEqual({ at: 200, done: 50 });
    expect(firstCopy.job).toMatchObject({ stage: "copy", done: 90, file: "file-90" });
    const prepared = apply([progress(1, "prepare", 0, 400)], firstCopy);
    expect(prepared.job?.copyStart).toEqual({ at: 200, done: 50 });
    const copyAgain = apply([progress(1, "copy", 120, 500)], prepared);
    expect(copyAgain.job?.copyStart).toEqual({ at: 500, done: 120 });
  });
});

describe("finished jobs", () => {
  test("the disc facts of a job travel into its result and are forgotten", () => {
    const running = apply([jobEvent(5, discEvent)]);
    const facts = { serial: "VQXE_603.04", region: "PAL", version: "1.00", supported: false, game: "nr1", title: "Nimbus Raiders" };
    expect(running.job?.disc).toEqual(facts);
    const done = apply([{ type: "jobFinished", payload: finished(5, "extract", "error", 21, "PAL") }], running);
    expect(done.job).toBeNull();
    expect(done.discs).toEqual({});
    expect(done.statusTick).toBe(running.statusTick + 1);
    expect(done.results.nr1).toEqual({
      kind: "extract",
      game: "nr1",
      status: "error",
      code: 21,
      message: "PAL",
      disc: facts,
      log: null,
    });
  });

  test("a disc event without game and title remembers them as absent", () => {
    const state = apply([jobEvent(2, { type: "disc", serial: "WLQB_777.10", region: "NTSC-U", version: "1.00", supported: false })]);
    expect(state.job?.disc).toMatchObject({ game: null, title: null });
  });

  test("a finish clears the view even when it belongs to another job", () => {
    const state = apply([progress(8, "copy", 1, 0), { type: "jobFinished", payload: finished(7, "verify", "ok") }]);
    expect(state.job).toBeNull();
    expect(state.results.nr1?.disc).toBeNull();
  });

  test.each([
    ["extract", "cancelled", { text: "Installation cancelled.", tone: "info" }],
    ["export", "cancelled", { text: "Export cancelled.", tone: "info" }],
    ["verify", "cancelled", { text: "Verification cancelled.", tone: "info" }],
    ["verify", "ok", { text: "All game files match.", tone: "ok" }],
    ["extract", "ok", { text: "Game data installed. Your disc image is no longer needed.", tone: "ok" }],
    ["export", "ok", null],
    ["extract", "error", null],
    ["verify", "error", null],
  ] as const)("a %s job ending %s gives the notice %j", (kind, status, notice) => {
    expect(finishedNotice(finished(1, kind, status))).toEqual(notice);
  });

  test("an extraction that could not carry the exports over says where they stayed", () => {
    const message = "Extraction complete. Your exports could not be moved and stay in /d/data.old/exports: Busy";
    expect(finishedNotice(finished(1, "extract", "ok", 0, message))).toEqual({
      text: "Game data installed. Your exports could not be moved and stay in /d/data.old/exports: Busy",
      tone: "warn",
    });
    expect(finishedNotice(finished(1, "extract", "ok", 0, "Extraction complete."))?.tone).toBe("ok");
  });

  test("a cancelled export leaves a cancelled result", () => {
    const state = apply([{ type: "jobFinished", payload: finished(3, "export", "cancelled", 0, "Cancelled") }]);
    expect(state.results.nr1).toMatchObject({ kind: "export", status: "cancelled", code: 0, message: "Cancelled" });
  });
});

describe("game exits", () => {
  const exited = (code: number | null, message: string | null) =>
    apply([{ type: "gameExited", payload: { game: "nr1", code, log: "/logs/nr1-1.log", message } }]);

  test("a clean exit stores nothing but asks for a fresh status", () => {
    const state = exited(0, null);
    expect(state.results).toEqual({});
    expect(state.statusTick).toBe(1);
  });

  test.each([
    [null, null, -1, "The game was stopped by a signal."],
    [101, null, 101, "The game exited with code 101."],
    [3, "error: no toc.bin", 3, "error: no toc.bin"],
    [null, "killed by the user", -1, "killed by the user"],
  ])("code %j with message %j stores code %j and %j", (code, message, storedCode, storedMessage) => {
    const state = exited(code, message);
    expect(state.statusTick).toBe(1);
    expect(state.results.nr1).toEqual({
      kind: "launch",
      game: "nr1",
      status: "error",
      code: storedCode,
      message: storedMessage,
      disc: null,
      log: "/logs/nr1-1.log",
    });
  });
});

test("results are cleared per game", () => {
  const state = apply([
    { type: "gameExited", payload: { game: "nr1", code: 2, log: "a", message: null } },
    { type: "gameExited", payload: { game: "nr2", code: 2, log: "b", message: null } },
    { type: "clearResult", game: "nr1" },
  ]);
  expect(Object.keys(state.results)).toEqual(["nr2"]);
});
