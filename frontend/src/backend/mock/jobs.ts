import type { DiscEvent, ExtractorEvent, JobKind, JobStatus } from "../records";
import type { EventHub } from "./hub";
import {
  bootExecutable,
  discs,
  exportBytes,
  exportFailureMessage,
  exportFiles,
  failureMessage,
  fileAt,
  sampleDiscBytes,
  sampleFiles,
  sampleInstallRecord,
} from "./samples";
import type { MockJob, World } from "./world";

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface Outcome {
  status: JobStatus;
  code: number;
  message: string;
}

const ok = (message: string): Outcome => ({ status: "ok", code: 0, message });
const failed = (code: number, message = failureMessage(code)): Outcome => ({ status: "error", code, message });

const cancelled = Symbol("cancelled");

class JobSteps {
  constructor(
    private readonly hub: EventHub,
    private readonly job: MockJob,
  ) {}

  // Every step first looks at the cancel flag, as the extractor does between files.
  async tick(ms: number) {
    await delay(ms);
    if (this.job.cancelled) throw cancelled;
  }

  send(event: ExtractorEvent) {
    const { id, kind, game } = this.job;
    this.hub.emit("extractor://event", { job: id, kind, game, event });
  }

  progress(stage: "identify" | "copy" | "verify" | "export", done: number, total: number, file: string) {
    this.send({ type: "progress", stage, done, total, file });
  }
}

type Script = (steps: JobSteps) => Promise<Outcome>;

export function startJob(world: World, hub: EventHub, kind: JobKind, script: Script): number {
  const job: MockJob = { id: world.nextJobId++, kind, game: "nr1", cancelled: false };
  world.job = job;
  const steps = new JobSteps(hub, job);
  const started = Date.now();
  const finish = (outcome: Outcome) => {
    const elapsed_ms = Date.now() - started;
    if (outcome.status === "error") steps.send({ type: "error", code: outcome.code, message: outcome.message });
    if (outcome.status === "ok") steps.send({ type: "done", elapsed_ms });
    world.job = null;
    hub.emit("extractor://finished", { job: job.id, kind, game: job.game, ...outcome, elapsed_ms });
  };
  script(steps).then(finish, (reason: unknown) => {
    if (reason !== cancelled) throw reason;
    finish({ status: "cancelled", code: 0, message: "Cancelled" });
  });
  return job.id;
}

export interface Pace {
  slow: boolean;
  // Where in the copy stage a job picks up, as a fraction of the stage.
  startFraction?: number;
}

interface ExtractionPlan {
  code: number | null;
  disc: DiscEvent | null;
}

// The disc image's name stands in for what the extractor would find inside it.
export function extractionPlan(imagePath: string): ExtractionPlan {
  const name = imagePath.slice(imagePath.lastIndexOf("/") + 1).toLowerCase();
  const forced = /err(\d\d)/.exec(name);
  if (forced) return { code: Number(forced[1]), disc: discs.supported };
  if (name.endsWith(".bin")) return { code: 11, disc: null };
  if (name.includes("other")) return { code: 20, disc: discs.other };
  if (name.includes("iron tide") || name.includes("raiders 2")) return { code: 21, disc: discs.second };
  if (name.includes("glass harbor") || name.includes("raiders 3")) return { code: 21, disc: discs.third };
  if (name.includes("pal") || name.includes("europe")) return { code: 21, disc: discs.pal };
  return { code: null, disc: discs.supported };
}

export function extraction(world: World, imagePath: string, pace: Pace): Script {
  const { code, disc } = extractionPlan(imagePath);
  return async (steps) => {
    await steps.tick(30);
    if (code === 10 || code === 11) return failed(code);
    for (let k = 1; k <= 4; k++) {
      if (k > 1) await steps.tick(90);
      steps.progress("identify", 820_000 * k, 3_280_000, bootExecutable);
    }
    await steps.tick(90);
    if (disc) steps.send(disc);
    if (code === 20 || code === 21) return failed(code);
    const last = pace.slow ? 2000 : 50;
    for (let step = Math.round((pace.startFraction ?? 0) * last); step <= last; step++) {
      await steps.tick(pace.slow ? 400 : 100);
      if (code !== null && step > 0.55 * last) return failed(code);
      const done = Math.round((sampleDiscBytes * step) / last);
      steps.progress("copy", done, sampleDiscBytes, fileAt(done));
    }
    world.installRecord = sampleInstallRecord(world.settings.ntsc_only);
    return ok("Extraction complete.");
  };
}

export function exporting(world: World, folder: string, pace: Pace): Script {
  const failure = world.params.exportFailure;
  return async (steps) => {
    await steps.tick(30);
    const last = pace.slow ? 400 : 30;
    for (let step = 0; step <= last; step++) {
      if (step > 0) await steps.tick(pace.slow ? 400 : 100);
      if (failure !== null && step > 0.4 * last) return failed(failure, exportFailureMessage(failure, folder));
      const file = exportFiles[Math.min(exportFiles.length - 1, Math.floor((step / last) * exportFiles.length))]!;
      steps.progress("export", Math.round((exportBytes * step) / last), exportBytes, file);
    }
    return ok(`Exported to ${folder}`);
  };
}

export function verification(world: World, pace: Pace): Script {
  return async (steps) => {
    await steps.tick(30);
    let done = 0;
    for (const file of sampleFiles) {
      await steps.tick(pace.slow ? 400 : 50);
      done += file.bytes;
      steps.progress("verify", done, sampleDiscBytes, file.name);
    }
    return world.params.verifyFails ? failed(40) : ok("All files match.");
  };
}
