import type { JobKind } from "../backend/records";
import type { JobResult, JobView } from "./launcherState";

export type ChipTone = "ok" | "warn" | "busy" | "off";

export type ActionPanel = "progress" | "export-result" | "error" | "data-update" | "ready" | "install" | "version-notice";

export interface PanelFacts {
  // The job view only when it belongs to the shown game.
  job: JobView | null;
  // A job asked for on this screen whose first event has not come yet.
  pendingJob: JobKind | null;
  result: JobResult | undefined;
  buildUsable: boolean;
  installed: boolean;
  stale: boolean;
}

export function exportResultOf(result: JobResult | undefined): JobResult | undefined {
  return result?.kind === "export" && result.status !== "cancelled" ? result : undefined;
}

export function errorResultOf(result: JobResult | undefined): JobResult | undefined {
  return result?.status === "error" && result.kind !== "export" ? result : undefined;
}

// The first rule that applies decides what the game screen offers.
export function actionPanelOf(facts: PanelFacts): ActionPanel {
  if (facts.job || facts.pendingJob) return "progress";
  if (exportResultOf(facts.result)) return "export-result";
  if (errorResultOf(facts.result)) return "error";
  if (!facts.buildUsable) return "version-notice";
  if (facts.installed) return facts.stale ? "data-update" : "ready";
  return "install";
}

const busyChip = { extract: "Installing", export: "Exporting", verify: "Verifying" } as const;

export function statusChipOf(facts: { job: JobView | null; running: boolean; installed: boolean; stale: boolean }): {
  text: string;
  tone: ChipTone;
} {
  if (facts.job) return { text: busyChip[facts.job.kind], tone: "busy" };
  if (facts.running) return { text: "Running", tone: "ok" };
  if (facts.installed && facts.stale) return { text: "Data outdated", tone: "warn" };
  if (facts.installed) return { text: "Ready", tone: "ok" };
  return { text: "Not installed", tone: "off" };
}

export const discCodes: Readonly<Record<string, string>> = { nr1: "VQXA-40117", nr2: "VQXA-40226" };
