import type { JobKind, ProgressStage } from "../backend/records";
import { formatBytes, formatDuration } from "./format";
import type { JobView } from "./launcherState";

export interface StageEntry {
  stage: ProgressStage;
  label: string;
}

export const extractStages: readonly StageEntry[] = [
  { stage: "identify", label: "Identify disc" },
  { stage: "copy", label: "Copy & check files" },
  { stage: "prepare", label: "Prepare game data" },
];

export const verifyStages: readonly StageEntry[] = [{ stage: "verify", label: "Check every file" }];

export const exportStages: readonly StageEntry[] = [{ stage: "export", label: "Convert to PNG, WAV, glTF and JSON" }];

export function stagesOf(kind: JobKind): readonly StageEntry[] {
  return kind === "verify" ? verifyStages : kind === "export" ? exportStages : extractStages;
}

export function progressHeading(kind: JobKind): string {
  return kind === "verify" ? "Verifying files" : kind === "export" ? "Exporting assets" : "Installing";
}

// An extraction spends almost all of its time copying, so its bar gives that stage most of the room.
export function jobFraction(job: JobView | null): number {
  if (!job) return 0;
  const f = job.total > 0 ? job.done / job.total : 0;
  if (job.kind !== "extract") return f;
  switch (job.stage) {
    case "identify":
      return 0.03 * f;
    case "copy":
      return 0.03 + 0.92 * f;
    case "prepare":
      return 0.95 + 0.05 * f;
    case "verify":
      return 1;
    default:
      return 0;
  }
}

// The small allowance keeps sums such as 0.03 + 0.92 × f from dropping a whole percent below their value.
export function percentText(fraction: number): string {
  return `${Math.floor(fraction * 100 + 1e-9)}%`;
}

// Estimated only from the copy stage, the one long stretch with a steady rate.
export function timeLeftMs(job: JobView | null, now: number): number | null {
  if (!job || job.stage !== "copy" || !job.copyStart) return null;
  const elapsed = now - job.copyStart.at;
  const gained = job.done - job.copyStart.done;
  if (elapsed <= 1500 || gained <= 0) return null;
  return ((job.total - job.done) / gained) * elapsed;
}

export function amountLine(job: JobView | null, kind: JobKind, now: number): string {
  const amount =
    job && job.stage !== "identify" && job.total > 0
      ? `${formatBytes(job.done)} of ${formatBytes(job.total)}`
      : kind === "export"
        ? "Reading the game data…"
        : "Reading the disc…";
  const left = timeLeftMs(job, now);
  return left === null ? amount : `${amount} · about ${formatDuration(left)} left`;
}

export type StageMark = "done" | "active" | "todo";

// A stage outside the list (or none yet) marks nothing.
export function stageMarks(stages: readonly StageEntry[], current: ProgressStage | null): StageMark[] {
  const at = stages.findIndex((entry) => entry.stage === current);
  return stages.map((_, i) => (at < 0 ? "todo" : i < at ? "done" : i === at ? "active" : "todo"));
}
