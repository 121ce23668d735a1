import type {
  DownloadProgressPayload,
  GameExitedPayload,
  GameId,
  GameStatus,
  JobEventPayload,
  JobFinishedPayload,
  ReleaseInfo,
  Snapshot,
  UpdateReadyPayload,
  VersionInfo,
  VersionRef,
} from "./records";

type NoArgs = Record<string, never>;

// Every command of the core with the keys it reads and what it answers. The desktop bridge and the
// simulated back end both implement this table, so a command that one of them lacks fails to compile.
export interface Commands {
  get_snapshot: { args: NoArgs; answer: Snapshot };
  game_status: { args: { game: GameId }; answer: GameStatus };
  pick_iso: { args: NoArgs; answer: string | null };
  start_extract: { args: { game: GameId; iso: string }; answer: number };
  start_verify: { args: { game: GameId }; answer: number };
  export_target: { args: { game: GameId; picked: string }; answer: string };
  start_export: { args: { game: GameId; to: string; what: string[] }; answer: number };
  cancel_job: { args: NoArgs; answer: boolean };
  uninstall_game: { args: { game: GameId }; answer: null };
  launch_game: { args: { game: GameId }; answer: null };
  open_log: { args: { path: string }; answer: null };
  set_minimize_while_playing: { args: { value: boolean }; answer: Snapshot };
  open_folder: { args: { which: string }; answer: null };
  open_url: { args: { url: string }; answer: null };
  pick_folder: { args: { title: string }; answer: string | null };
  move_data_root: { args: { target: string }; answer: Snapshot };
  set_ntsc_only: { args: { value: boolean }; answer: Snapshot };
  list_versions: { args: NoArgs; answer: VersionInfo[] };
  add_dev_version: { args: { path: string }; answer: VersionInfo };
  pick_zip: { args: NoArgs; answer: string | null };
  install_version_zip: { args: { path: string }; answer: VersionInfo };
  uninstall_version: { args: { vref: VersionRef }; answer: Snapshot };
  validate_version: { args: { vref: VersionRef }; answer: VersionInfo };
  remove_dev_version: { args: { path: string }; answer: Snapshot };
  set_active_version: { args: { vref: VersionRef }; answer: Snapshot };
  official_releases: { args: { game: GameId }; answer: ReleaseInfo[] };
  set_official_config: {
    args: { game: GameId; enabled: boolean; owner: string; repo: string };
    answer: Snapshot;
  };
  download_official: { args: { game: GameId; version: string }; answer: VersionInfo };
  // Answers only when the update is refused; on success the program restarts.
  install_launcher_update: { args: NoArgs; answer: void };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];

export type Invoke = <C extends CommandName>(
  command: C,
  args: CommandArgs<C>,
) => Promise<CommandAnswer<C>>;

export interface Events {
  "extractor://event": JobEventPayload;
  "extractor://finished": JobFinishedPayload;
  "game://exited": GameExitedPayload;
  "download://progress": DownloadProgressPayload;
  "launcher://update-ready": UpdateReadyPayload;
}

export type EventName = keyof Events;
export type Unsubscribe = () => void;
export type Listen = <E extends EventName>(
  event: E,
  handler: (payload: Events[E]) => void,
) => Promise<Unsubscribe>;
