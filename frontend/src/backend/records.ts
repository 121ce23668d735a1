// The records the core answers and sends, in the shapes it writes them.

export type GameId = string;

export type VersionSource = "official" | "development";

export interface VersionRef {
  source: VersionSource;
  id: string;
}

export interface OfficialSettings {
  enabled: boolean;
  owner: string;
  repo: string;
}

export interface DevVersionEntry {
  path: string;
}

export interface Settings {
  schema: number;
  active_versions: Record<GameId, VersionRef>;
  feeds: Record<GameId, OfficialSettings>;
  dev_versions: DevVersionEntry[];
  ntsc_only: boolean;
  minimize_while_playing: boolean;
}

export interface ActiveVersion {
  ref: VersionRef;
  version: string | null;
  game: string | null;
  data_format: number | null;
  problem: string | null;
}

export type JobKind = "extract" | "verify" | "export";

export interface JobRef {
  job: number;
  kind: JobKind;
  game: GameId;
}

export interface UpdateReadyPayload {
  version: string;
  notes: string | null;
}

export interface Snapshot {
  launcher_version: string;
  platform: string;
  data_root: string;
  default_data_root: string;
  settings: Settings;
  actives: Record<GameId, ActiveVersion>;
  playable: GameId[];
  feeds: Record<GameId, OfficialSettings | null>;
  job: JobRef | null;
  game_running: GameId | null;
  launcher_update: UpdateReadyPayload | null;
}

export interface ExtractInfo {
  disc: string;
  data_format: number;
  extractor_version: string;
  ntsc_only: boolean;
  files: number;
  bytes: number;
}

export interface GameStatus {
  game: GameId;
  data_dir: string;
  installed: boolean;
  info: ExtractInfo | null;
  stale: boolean;
  expected_format: number | null;
  active_version: string | null;
  job: JobRef | null;
  running: boolean;
  export_dir: string;
}

export interface Manifest {
  schema: number;
  name: string;
  version: string;
  game: string;
  runtime: string;
  extractor: string;
  supported_discs: string[];
  data_format: number;
}

export interface RuntimeVersion {
  name: string;
  version: string;
  game: string;
  data_format: number;
}

export interface VersionInfo {
  ref: VersionRef;
  path: string;
  manifest: Manifest | null;
  runtime: RuntimeVersion | null;
  problem: string | null;
  active: boolean;
  managed: boolean;
}

export interface ReleaseAsset {
  name: string;
  size: number;
  browser_download_url: string;
}

export interface ReleaseInfo {
  version: string;
  date: string;
  changes: string;
  url: string;
  prerelease: boolean;
  asset: ReleaseAsset | null;
  installed: boolean;
  id: string | null;
}

export type ProgressStage = "identify" | "copy" | "verify" | "prepare" | "export";

export interface ProgressEvent {
  type: "progress";
  stage: ProgressStage;
  done: number;
  total: number;
  file: string;
}

export interface InfoEvent {
  type: "info";
  message: string;
}

export interface DiscEvent {
  type: "disc";
  serial: string;
  region: string;
  version: string;
  supported: boolean;
  game?: string;
  title?: string;
  elf_sha1?: string;
}

export interface ErrorEvent {
  type: "error";
  code: number;
  message: string;
}

export interface DoneEvent {
  type: "done";
  elapsed_ms: number;
}

export type ExtractorEvent = ProgressEvent | InfoEvent | DiscEvent | ErrorEvent | DoneEvent;

export interface JobEventPayload {
  job: number;
  kind: JobKind;
  game: GameId;
  event: ExtractorEvent;
}

export type JobStatus = "ok" | "error" | "cancelled";

export interface JobFinishedPayload {
  job: number;
  kind: JobKind;
  game: GameId;
  status: JobStatus;
  code: number;
  message: string;
  elapsed_ms: number;
}

export interface GameExitedPayload {
  game: GameId;
  code: number | null;
  log: string;
  message: string | null;
}

export interface DownloadProgressPayload {
  game: GameId;
  version: string;
  done: number;
  total: number;
}
