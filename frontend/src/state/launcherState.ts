import type {
  DiscEvent,
  GameExitedPayload,
  GameId,
  JobEventPayload,
  JobFinishedPayload,
  JobKind,
  JobRef,
  JobStatus,
  ProgressStage,
  Snapshot,
} from "../backend/records";
import type { ToastTone } from "./toasts";

export interface DiscFacts {
  serial: string;
  region: string;
  version: string;
  supported: boolean;
  game: string | null;
  title: string | null;
}

export interface JobView {
  job: number;
  kind: JobKind;
  game: GameId;
  stage: ProgressStage | null;
  done: number;
  total: number;
  file: string;
  disc: DiscFacts | null;
  copyStart: { at: number; done: number } | null;
}

export interface JobResult {
  kind: JobKind | "launch";
  game: GameId;
  status: JobStatus;
  code: number;
  message: string;
  disc: DiscFacts | null;
  log: string | null;
}

export interface LauncherState {
  snapshot: Snapshot | null;
  job: JobView | null;
  results: Record<GameId, JobResult>;
  statusTick: number;
  // Whether the core's events reach the page: true once every subscription is in place.
  listening: boolean;
  // Disc facts per job id, from the job's "disc" event until it finishes.
  discs: Record<number, DiscFacts>;
}

export const initialLauncherState: LauncherState = {
  snapshot: null,
  job: null,
  results: {},
  statusTick: 0,
  listening: false,
  discs: {},
};

export type LauncherAction =
  | { type: "started"; snapshot: Snapshot }
  | { type: "snapshot"; snapshot: Snapshot }
  | { type: "listening" }
  | { type: "jobEvent"; payload: JobEventPayload; now: number }
  | { type: "jobFinished"; payload: JobFinishedPayload }
  | { type: "gameExited"; payload: GameExitedPayload }
  | { type: "clearResult"; game: GameId }
  | { type: "bumpStatus" };

function freshView({ job, kind, game }: JobRef): JobView {
  return { job, kind, game, stage: null, done: 0, total: 0, file: "", disc: null, copyStart: null };
}

function discFacts(event: DiscEvent): DiscFacts {
  const { serial, region, version, supported } = event;
  return { serial, region, version, supported, game: event.game ?? null, title: event.title ?? null };
}

function withJobEvent(state: LauncherState, payload: JobEventPayload, now: number): LauncherState {
  const { event } = payload;
  const discs = event.type === "disc" ? { ...state.discs, [payload.job]: discFacts(event) } : state.discs;
  let view = state.job?.job === payload.job ? state.job : freshView(payload);
  if (event.type === "progress") {
    const copyStart =
      event.stage === "copy" && view.stage !== "copy" ? { at: now, done: event.done } : view.copyStart;
    view = { ...view, stage: event.stage, done: event.done, total: event.total, file: event.file, copyStart };
  } else if (event.type === "disc") {
    view = { ...view, disc: discs[payload.job] ?? null };
  }
  return { ...state, discs, job: view };
}

function withJobFinished(state: LauncherState, payload: JobFinishedPayload): LauncherState {
  const { [payload.job]: disc = null, ...discs } = state.discs;
  const { kind, game, status, code, message } = payload;
  const result: JobResult = { kind, game, status, code, message, disc, log: null };
  return { ...state, discs, job: null, results: { ...state.results, [game]: result } };
}

export function exitMessage(payload: GameExitedPayload): string {
  if (payload.message !== null) return payload.message;
  if (payload.code === null) return "The game was stopped by a signal.";
  return `The game exited with code ${payload.code}.`;
}

function withGameExited(state: LauncherState, payload: GameExitedPayload): LauncherState {
  const bumped = { ...state, statusTick: state.statusTick + 1 };
  if (payload.code === 0) return bumped;
  const result: JobResult = {
    kind: "launch",
    game: payload.game,
    status: "error",
    code: payload.code ?? -1,
    message: exitMessage(payload),
    disc: null,
    log: payload.log,
  };
  return { ...bumped, results: { ...state.results, [payload.game]: result } };
}

export function launcherReducer(state: LauncherState, action: LauncherAction): LauncherState {
  switch (action.type) {
    case "started":
      return { ...state, snapshot: action.snapshot, job: action.snapshot.job && freshView(action.snapshot.job) };
    case "snapshot":
      return { ...state, snapshot: action.snapshot };
    case "listening":
      return { ...state, listening: true };
    case "jobEvent":
      return withJobEvent(state, action.payload, action.now);
    case "jobFinished":
      return { ...withJobFinished(state, action.payload), statusTick: state.statusTick + 1 };
    case "gameExited":
      return withGameExited(state, action.payload);
    case "clearResult": {
      const { [action.game]: _cleared, ...results } = state.results;
      return { ...state, results };
    }
    case "bumpStatus":
      return { ...state, statusTick: state.statusTick + 1 };
  }
}

// An extraction whose data is in place but that could not carry the player's exports over says so after this.
const extractedPrefix = "Extraction complete. ";

// The notice a finished job earns; failures and finished exports speak through the game screen instead.
export function finishedNotice(payload: JobFinishedPayload): { text: string; tone: ToastTone } | null {
  if (payload.status === "cancelled") {
    const text =
      payload.kind === "extract"
        ? "Installation cancelled."
        : payload.kind === "export"
          ? "Export cancelled."
          : "Verification cancelled.";
    return { text, tone: "info" };
  }
  if (payload.status !== "ok") return null;
  if (payload.kind === "verify") return { text: "All game files match.", tone: "ok" };
  if (payload.kind === "extract") {
    if (payload.message.startsWith(extractedPrefix)) {
      return { text: `Game data installed. ${payload.message.slice(extractedPrefix.length)}`, tone: "warn" };
    }
    return { text: "Game data installed. Your disc image is no longer needed.", tone: "ok" };
  }
  return null;
}

// The page fetches a fresh snapshot when it has started a job or a game, when it begins to listen and
// when either ends, so the snapshot alone tells whether something runs.
export function somethingRuns(snapshot: Snapshot | null): boolean {
  return snapshot !== null && (snapshot.job !== null || snapshot.game_running !== null);
}
