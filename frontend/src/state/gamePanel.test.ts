import { describe, expect, test } from "vitest";
import { actionPanelOf, statusChipOf, type PanelFacts } from "./gamePanel";
import type { JobResult, JobView } from "./launcherState";

const job = (kind: JobView["kind"]): JobView => ({
  job: 1, kind, game: "nr1", stage: null, done: 0, total: 0, file: "", disc: null, copyStart: null,
});
const result = (kind: JobResult["kind"], status: JobResult["status"]): JobResult => ({
  kind, game: "nr1", status, code: 4, message: "", disc: null, log: null,
});
const ready: PanelFacts = { job: null, pendingJob: null, result: undefined, buildUsable: true, installed: true, stale: false };

describe("action panel", () => {
  test.each([
    ["a running job", { job: job("verify"), result: result("launch", "error") }, "progress"],
    ["a chosen disc image before the job starts", { pendingJob: "extract", installed: false }, "progress"],
    ["an export asked for from its failure, before the job starts", { pendingJob: "export" }, "progress"],
    ["a finished export", { result: result("export", "ok") }, "export-result"],
    ["a failed export", { result: result("export", "error") }, "export-result"],
    ["a cancelled export", { result: result("export", "cancelled") }, "ready"],
    ["a failed launch", { result: result("launch", "error") }, "error"],
    ["a failed install without a usable build", { result: result("extract", "error"), buildUsable: false }, "error"],
    ["a cancelled install", { result: result("extract", "cancelled"), installed: false }, "install"],
    ["a build with a problem over installed data", { buildUsable: false }, "version-notice"],
    ["stale data", { stale: true }, "data-update"],
    ["installed data", {}, "ready"],
    ["no data", { installed: false }, "install"],
  ] as const)("%s shows %s", (_, facts, panel) => {
    expect(actionPanelOf({ ...ready, ...facts })).toBe(panel);
  });
});

test.each([
  [{ job: job("extract"), running: true }, "Installing", "busy"],
  [{ job: job("export") }, "Exporting", "busy"],
  [{ job: job("verify") }, "Verifying", "busy"],
  [{ running: true, stale: true }, "Running", "ok"],
  [{ stale: true }, "Data outdated", "warn"],
  [{}, "Ready", "ok"],
  [{ installed: false, stale: true }, "Not installed", "off"],
] as const)("status chip of %j", (facts, text, tone) => {
  expect(statusChipOf({ job: null, running: false, installed: true, stale: false, ...facts })).toEqual({ text, tone });
});
