import type { CommandAnswer, CommandName, Invoke, Listen, Unsubscribe } from "./commands";
import type {
  DownloadProgressPayload,
  GameExitedPayload,
  GameId,
  JobEventPayload,
  JobFinishedPayload,
  UpdateReadyPayload,
  VersionRef,
} from "./records";

export type BackendMode = "native" | "mock";

type Answer<C extends CommandName> = Promise<CommandAnswer<C>>;

export interface WindowControls {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

type Subscription<T> = (handler: (payload: T) => void) => Promise<Unsubscribe>;

// The page's only way to the core: one method per command, one subscription per event.
export interface LauncherBackend {
  mode: BackendMode;
  getSnapshot: () => Answer<"get_snapshot">;
  gameStatus: (game: GameId) => Answer<"game_status">;
  pickIso: () => Answer<"pick_iso">;
  startExtract: (game: GameId, iso: string) => Answer<"start_extract">;
  startVerify: (game: GameId) => Answer<"start_verify">;
  exportTarget: (game: GameId, picked: string) => Answer<"export_target">;
  startExport: (game: GameId, to: string, what: string[]) => Answer<"start_export">;
  cancelJob: () => Answer<"cancel_job">;
  uninstallGame: (game: GameId) => Answer<"uninstall_game">;
  launchGame: (game: GameId) => Answer<"launch_game">;
  openLog: (path: string) => Answer<"open_log">;
  setMinimizeWhilePlaying: (value: boolean) => Answer<"set_minimize_while_playing">;
  openFolder: (which: string) => Answer<"open_folder">;
  openUrl: (url: string) => Answer<"open_url">;
  pickFolder: (title: string) => Answer<"pick_folder">;
  moveDataRoot: (target: string) => Answer<"move_data_root">;
  setNtscOnly: (value: boolean) => Answer<"set_ntsc_only">;
  listVersions: () => Answer<"list_versions">;
  addDevVersion: (path: string) => Answer<"add_dev_version">;
  pickZip: () => Answer<"pick_zip">;
  installVersionZip: (path: string) => Answer<"install_version_zip">;
  uninstallVersion: (vref: VersionRef) => Answer<"uninstall_version">;
  validateVersion: (vref: VersionRef) => Answer<"validate_version">;
  removeDevVersion: (path: string) => Answer<"remove_dev_version">;
  setActiveVersion: (vref: VersionRef) => Answer<"set_active_version">;
  officialReleases: (game: GameId) => Answer<"official_releases">;
  setOfficialConfig: (
    game: GameId,
    enabled: boolean,
    owner: string,
    repo: string,
  ) => Answer<"set_official_config">;
  downloadOfficial: (game: GameId, version: string) => Answer<"download_official">;
  installLauncherUpdate: () => Answer<"install_launcher_update">;
  onExtractorEvent: Subscription<JobEventPayload>;
  onExtractorFinished: Subscription<JobFinishedPayload>;
  onGameExited: Subscription<GameExitedPayload>;
  onDownloadProgress: Subscription<DownloadProgressPayload>;
  onLauncherUpdate: Subscription<UpdateReadyPayload>;
  window: WindowControls;
}

// What a back end itself provides; the methods on top of it are the same for both.
export interface BackendTransport {
  mode: BackendMode;
  invoke: Invoke;
  listen: Listen;
  window: WindowControls;
}

export function bindBackend({ mode, invoke, listen, window }: BackendTransport): LauncherBackend {
  return {
    mode,
    getSnapshot: () => invoke("get_snapshot", {}),
    gameStatus: (game) => invoke("game_status", { game }),
    pickIso: () => invoke("pick_iso", {}),
    startExtract: (game, iso) => invoke("start_extract", { game, iso }),
    startVerify: (game) => invoke("start_verify", { game }),
    exportTarget: (game, picked) => invoke("export_target", { game, picked }),
    startExport: (game, to, what) => invoke("start_export", { game, to, what }),
    cancelJob: () => invoke("cancel_job", {}),
    uninstallGame: (game) => invoke("uninstall_game", { game }),
    launchGame: (game) => invoke("launch_game", { game }),
    openLog: (path) => invoke("open_log", { path }),
    setMinimizeWhilePlaying: (value) => invoke("set_minimize_while_playing", { value }),
    openFolder: (which) => invoke("open_folder", { which }),
    openUrl: (url) => invoke("open_url", { url }),
    pickFolder: (title) => invoke("pick_folder", { title }),
    moveDataRoot: (target) => invoke("move_data_root", { target }),
    setNtscOnly: (value) => invoke("set_ntsc_only", { value }),
    listVersions: () => invoke("list_versions", {}),
    addDevVersion: (path) => invoke("add_dev_version", { path }),
    pickZip: () => invoke("pick_zip", {}),
    installVersionZip: (path) => invoke("install_version_zip", { path }),
    uninstallVersion: (vref) => invoke("uninstall_version", { vref }),
    validateVersion: (vref) => invoke("validate_version", { vref }),
    removeDevVersion: (path) => invoke("remove_dev_version", { path }),
    setActiveVersion: (vref) => invoke("set_active_version", { vref }),
    officialReleases: (game) => invoke("official_releases", { game }),
    setOfficialConfig: (game, enabled, owner, repo) =>
      invoke("set_official_config", { game, enabled, owner, repo }),
    downloadOfficial: (game, version) => invoke("download_official", { game, version }),
    installLauncherUpdate: () => invoke("install_launcher_update", {}),
    onExtractorEvent: (handler) => listen("extractor://event", handler),
    onExtractorFinished: (handler) => listen("extractor://finished", handler),
    onGameExited: (handler) => listen("game://exited", handler),
    onDownloadProgress: (handler) => listen("download://progress", handler),
    onLauncherUpdate: (handler) => listen("launcher://update-ready", handler),
    window,
  };
}
