import type {
  ActiveVersion,
  ExtractInfo,
  GameId,
  GameStatus,
  JobKind,
  OfficialSettings,
  Settings,
  Snapshot,
  VersionInfo,
  VersionRef,
} from "../records";
import type { MockParams } from "./params";
import {
  brokenDevFolder,
  builtInAccount,
  oldDevFolder,
  sampleDataRoot,
  sampleDevFolder,
  sampleInstallRecord,
  sampleManifest,
} from "./samples";

export interface MockJob {
  id: number;
  kind: JobKind;
  game: GameId;
  cancelled: boolean;
}

// The simulated launcher's whole state; it lives as long as the page.
export interface World {
  params: MockParams;
  dataRoot: string;
  settings: Settings;
  officialBuilds: string[];
  devBuilds: string[];
  installRecord: ExtractInfo | null;
  exportDirs: Record<GameId, string>;
  job: MockJob | null;
  gameRunning: GameId | null;
  nextJobId: number;
}

const installedScenarios = ["installed", "stale", "playing", "verifying", "exporting", "exported"];

export function createWorld(params: MockParams): World {
  const noVersion = params.scenario === "no-version";
  return {
    params,
    dataRoot: sampleDataRoot,
    settings: {
      schema: 2,
      active_versions: noVersion ? {} : { nr1: { source: "development", id: sampleDevFolder } },
      feeds: {},
      dev_versions: noVersion ? [] : [{ path: sampleDevFolder }, { path: brokenDevFolder }, { path: oldDevFolder }],
      ntsc_only: false,
      minimize_while_playing: false,
    },
    officialBuilds: ["v0.1.0", "v0.0.9"],
    devBuilds: noVersion ? [] : ["nr1-0.1.0"],
    installRecord: installedScenarios.includes(params.scenario) ? sampleInstallRecord(false) : null,
    exportDirs: {},
    job: null,
    gameRunning: params.scenario === "playing" ? "nr1" : null,
    nextJobId: 1,
  };
}

export const busyRefusal = "Wait for the running job or game to finish first.";

export function isBusy(world: World): boolean {
  return world.job !== null || world.gameRunning !== null;
}

const builtInFeeds: Record<GameId, OfficialSettings> = {
  nr1: { enabled: true, owner: builtInAccount, repo: "kestrun" },
  nr2: { enabled: true, owner: builtInAccount, repo: "kestrun2" },
};

export function feedFor(world: World, game: GameId): OfficialSettings | null {
  return world.settings.feeds[game] ?? builtInFeeds[game] ?? null;
}

function dataFormat(world: World): number {
  return world.params.scenario === "stale" ? 2 : 1;
}

function withoutGamePrefix(id: string): string {
  const dash = id.indexOf("-");
  return /^nr\d-/.test(id) ? id.slice(dash + 1) : id;
}

function isActive(world: World, ref: VersionRef): boolean {
  return Object.values(world.settings.active_versions).some(
    (active) => active.source === ref.source && active.id === ref.id,
  );
}

// `probed`: the runtime was asked for its version, as a build check does and the build list does not.
export function describeBuild(world: World, ref: VersionRef, probed: boolean): VersionInfo {
  const active = isActive(world, ref);
  const format = dataFormat(world);
  const runtimeOf = (version: string) =>
    probed ? { name: "kestrun", version, game: "nr1", data_format: format } : null;
  if (ref.source === "official") {
    const version = withoutGamePrefix(ref.id).replace(/^v/, "");
    const path = `${world.dataRoot}/versions/official/${ref.id}`;
    return { ref, path, manifest: sampleManifest(version, format), runtime: null, problem: null, active, managed: true };
  }
  if (!ref.id.startsWith("/")) {
    const version = withoutGamePrefix(ref.id);
    const path = `${world.dataRoot}/versions/development/${ref.id}`;
    return { ref, path, manifest: sampleManifest(version, format), runtime: runtimeOf(version), problem: null, active, managed: true };
  }
  if (ref.id === sampleDevFolder || ref.id.includes("/dist/")) {
    const manifest = sampleManifest("0.1.0-dev", format);
    return { ref, path: ref.id, manifest, runtime: runtimeOf(manifest.version), problem: null, active, managed: false };
  }
  if (ref.id === brokenDevFolder) {
    const problem = `runtime not found at ${ref.id}/kestrun`;
    return { ref, path: ref.id, manifest: sampleManifest("0.2.0-dev", format), runtime: null, problem, active, managed: false };
  }
  const problem = `No kestrun-manifest.json in ${ref.id}`;
  return { ref, path: ref.id, manifest: null, runtime: null, problem, active, managed: false };
}

export function listBuilds(world: World): VersionInfo[] {
  const official = [...world.officialBuilds].sort().reverse();
  const refs: VersionRef[] = [
    ...official.map((id) => ({ source: "official" as const, id })),
    ...world.devBuilds.map((id) => ({ source: "development" as const, id })),
    ...world.settings.dev_versions.map(({ path }) => ({ source: "development" as const, id: path })),
  ];
  return refs.map((ref) => describeBuild(world, ref, false));
}

function activeVersion(world: World, ref: VersionRef): ActiveVersion {
  const { manifest } = describeBuild(world, ref, false);
  return {
    ref,
    version: manifest?.version ?? null,
    game: manifest?.game ?? null,
    data_format: manifest?.data_format ?? null,
    problem: null,
  };
}

function platformOf(userAgent: string): string {
  if (userAgent.includes("Mac")) return "macos";
  if (userAgent.includes("Win")) return "windows";
  return "linux";
}

export function snapshotOf(world: World): Snapshot {
  const { settings, job } = world;
  const actives = Object.fromEntries(
    Object.entries(settings.active_versions)
      .sort(([a], [b]) => (a < b ? -1 : 1))
      .map(([game, ref]) => [game, activeVersion(world, ref)]),
  );
  return structuredClone({
    launcher_version: "0.1.0",
    platform: platformOf(navigator.userAgent),
    data_root: world.dataRoot,
    default_data_root: sampleDataRoot,
    settings,
    actives,
    playable: ["nr1"],
    feeds: Object.fromEntries(["nr1", "nr2", "nr3", "nr4"].map((game) => [game, feedFor(world, game)])),
    job: job && { job: job.id, kind: job.kind, game: job.game },
    game_running: world.gameRunning,
    launcher_update: world.params.update ? { version: "0.3.0", notes: "Pick each game's version above Play." } : null,
  });
}

export function defaultExportDir(world: World, game: GameId): string {
  return `${world.dataRoot}/games/${game}/data/exports`;
}

export function statusOf(world: World, game: GameId): GameStatus {
  const active = world.settings.active_versions[game];
  const build = active && describeBuild(world, active, false).manifest;
  const info = game === "nr1" ? world.installRecord : null;
  const { job } = world;
  return structuredClone({
    game,
    data_dir: `${world.dataRoot}/games/${game}/data`,
    installed: info !== null,
    info,
    stale: info !== null && !!build && build.data_format !== info.data_format,
    expected_format: build ? build.data_format : null,
    active_version: build ? build.version : null,
    job: job && job.game === game ? { job: job.id, kind: job.kind, game: job.game } : null,
    running: world.gameRunning === game,
    export_dir: world.exportDirs[game] ?? defaultExportDir(world, game),
  });
}
