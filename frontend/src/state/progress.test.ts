import { describe, expect, test } from "vitest";
import type { JobKind, ProgressStage } from "../backend/records";
import type { JobView } from "./launcherState";
import { amountLine, extractStages, jobFraction, percentText, stageMarks, timeLeftMs } from "./progress";

function view(kind: JobKind, stage: ProgressStage | null, done: number, total: number, extra: Partial<JobView> = {}): JobView {
  return { job: 1, kind, game: "nr1", stage, done, total, file: "", disc: null, copyStart: null, ...extra };
}

describe("jobFraction and its percent", () => {
  test.each([
    ["no job yet", null, "0%"],
    ["identify at half", view("extract", "identify", 1, 2), "1%"],
    ["copy with nothing known", view("extract", "copy", 0, 0), "3%"],
    ["copy at half", view("extract", "copy", 50, 100), "49%"],
    ["copy complete", view("extract", "copy", 100, 100), "95%"],
    ["prepare at half", view("extract", "prepare", 1, 2), "97%"],
    ["an extraction's verify stage", view("extract", "verify", 0, 10), "100%"],
    ["an extraction before its first stage", view("extract", null, 5, 10), "0%"],
    ["verify 1 of 3", view("verify", "verify", 1, 3), "33%"],
    ["verify 29 of 100", view("verify", "verify", 29, 100), "29%"],
    ["export at 57 of 100", view("export", "export", 57, 100), "57%"],
    ["export without a total", view("export", "export", 5, 0), "0%"],
  ])("%s shows %s", (_, job, percent) => {
    expect(percentText(jobFraction(job))).toBe(percent);
  });
});

describe("time left", () => {
  const copying = (done: number, at: number, startDone: number) =>
    view("extract", "copy", done, 1000, { copyStart: { at, done: startDone } });

  test.each([
    ["within the first 1500 ms", copying(500, 10_000, 100), 11_500, null],
    ["while done has not grown", copying(100, 10_000, 100), 20_000, null],
    ["outside the copy stage", { ...copying(500, 10_000, 100), stage: "prepare" as const }, 20_000, null],
    ["without a copy start", view("extract", "copy", 500, 1000), 20_000, null],
    ["from the rate since the copy began", copying(500, 10_000, 100), 14_000, 5_000],
  ])("%s", (_, job, now, left) => {
    expect(timeLeftMs(job, now)).toBe(left);
  });

  test("follows the amount once it is known", () => {
    expect(amountLine(copying(500, 10_000, 100), "extract", 14_000)).toBe("500 B of 1.00 KB · about 5s left");
    expect(amountLine(copying(500, 10_000, 100), "extract", 11_000)).toBe("500 B of 1.00 KB");
  });
});

describe("amount line", () => {
  test.each([
    ["before the job's first event", null, "extract" as const, "Reading the disc…"],
    ["an export before its first event", null, "export" as const, "Reading the game data…"],
    ["while identifying", view("extract", "identify", 820_000, 3_280_000), "extract" as const, "Reading the disc…"],
    ["a copy without a total", view("extract", "copy", 0, 0), "extract" as const, "Reading the disc…"],
    ["an export with amounts", view("export", "export", 607_000_000, 1_214_000_000), "export" as const, "607 MB of 1.21 GB"],
  ])("%s", (_, job, kind, line) => {
    expect(amountLine(job, kind, 0)).toBe(line);
  });
});

test.each([
  [null, ["todo", "todo", "todo"]],
  ["identify", ["active", "todo", "todo"]],
  ["copy", ["done", "active", "todo"]],
  ["prepare", ["done", "done", "active"]],
  ["export", ["todo", "todo", "todo"]],
] as const)("stage %s marks %j", (stage, marks) => {
  expect(stageMarks(extractStages, stage)).toEqual(marks);
});
