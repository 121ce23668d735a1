import type { CommandAnswer, CommandArgs, CommandName } from "../commands";
import type { GameId, ReleaseInfo, VersionRef } from "../records";
import type { EventHub } from "./hub";
import { exporting, extraction, startJob, verification } from "./jobs";
import { home, launchExitMessage } from "./samples";
import {
  busyRefusal,

  describeBuild,
  feedFor,
  isBusy,
  listBuilds,
  snapshotOf,
  statusOf,
  type World,
} from "./world";

export type Handlers = {
  [C in CommandName]: (args: CommandArgs<C>) => CommandAnswer<C> | Promise<CommandAnswer<C>>;
};

function refuse(message: string): never {
  throw new Error(message);
}

const after = <T>(ms: number, answer: () => T) =>
  new Promise<T>((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(answer());
      } catch (error) {
        reject(error);
      }
    }, ms),
  );

const sameRef = (a: VersionRef, b: VersionRef) => a.source === b.source && a.id === b.id;

function checkGameId(game: GameId) {
  if (!["nr1", "nr2", "nr3", "nr4"].includes(game)) refuse(`Unknown game "${game}"`);
}

function checkJobStart(world: World, game: GameId) {
  if (game !== "nr1") refuse("This game is not supported yet.");
  if (world.job) refuse("Another extractor job is already running.");
}

function forgetActive(world: World, matches: (ref: VersionRef) => boolean) {
  const active = world.settings.active_versions;
  for (const [game, ref] of Object.entries(active)) if (matches(ref)) delete active[game];
}

function releasesOf(world: World, game: GameId): ReleaseInfo[] {
  const release = (version: string, date: string, changes: string, forThisSystem = true): ReleaseInfo => {
    const id = world.officialBuilds.find((build) => build === version || build === `${game}-${version}`) ?? null;
    const asset = forThisSystem
      ? {
          name: "kestrun-macos-arm64.zip",
          size: 180_000_000,
          browser_download_url: `https://example.invalid/kestrun/releases/download/${version}/kestrun-macos-arm64.zip`,
        }
      : null;
    const url = `https://example.invalid/kestrun/releases/tag/${version}`;
    return { version, date, changes, url, prerelease: false, asset, installed: id !== null, id };
  };
  return [
    release("v0.2.0", "2026-11-02", "Levels 00 to 05 playable from start to end; controller rebinding."),
    release("v0.1.0", "2026-10-12", "First public build: the opening level and the hub."),
    // Installed while it still had a download for this system; it has none now.
    release("v0.0.9", "2026-09-28", "Preview for testers: the hub only.", false),
  ];
}

export function launch(world: World, hub: EventHub, game: GameId) {
  if (isBusy(world)) refuse(busyRefusal);
  world.gameRunning = game;
  const code = world.params.runtime ?? 0;
  const log = `${world.dataRoot}/logs/${game}-1790000000.log`;
  const message = launchExitMessage(code, world.dataRoot, game);
  setTimeout(
    () => {
      world.gameRunning = null;
      hub.emit("game://exited", { game, code, log, message });
    },
    world.params.runtime === null ? 4000 : 300,
  );
  return null;
}

export function mockHandlers(world: World, hub: EventHub): Handlers {
  const snapshot = () => snapshotOf(world);
  const refuseWhileBusy = () => {
    if (isBusy(world)) refuse(busyRefusal);
  };
  return {
    get_snapshot: snapshot,
    game_status: ({ game }) => {
      checkGameId(game);
      return statusOf(world, game);
    },
    pick_iso: () => after(150, () => `${home}/Games/${world.params.iso}`),
    start_extract: ({ game, iso }) => {
      if (game !== "nr1") refuse("This game is not supported yet.");
      if (!world.settings.active_versions[game]) {
        refuse("No version is chosen for this game. Pick one above the Play button.");
      }
      checkJobStart(world, game);
      return startJob(world, hub, "extract", extraction(world, iso, { slow: false }));
    },
    start_verify: ({ game }) => {
      if (world.job) refuse("Another extractor job is already running.");
      checkGameId(game);
      return startJob(world, hub, "verify", verification(world, { slow: false }));
    },
    export_target: ({ picked }) =>
      /\/(exports|kestrun-nr1-exports|Empty)$/.test(picked) ? picked : `${picked}/kestrun-nr1-exports`,
    start_export: ({ game, to, what }) => {
      if (game !== "nr1") refuse("This game is not supported yet.");
      if (!world.installRecord) refuse("The game data is not installed.");
      checkJobStart(world, game);
      if (what.length === 0) refuse("Choose at least one kind of asset to export.");
      world.exportDirs[game] = to;
      return startJob(world, hub, "export", exporting(world, to, { slow: false }));
    },
    cancel_job: () => {
      if (!world.job) return false;
      world.job.cancelled = true;
      return true;
    },
    uninstall_game: () => {
      refuseWhileBusy();
      world.installRecord = null;
      return null;
    },
    launch_game: ({ game }) => launch(world, hub, game),
    open_log: ({ path }) => {
      console.log("[mock] reveal log", path);
      return null;
    },
    set_minimize_while_playing: ({ value }) => {
      world.settings.minimize_while_playing = value;
      return snapshot();
    },
    open_folder: ({ which }) => {
      console.log("[mock] open folder", which);
      return null;
    },
    open_url: ({ url }) => {
      console.log("[mock] open url", url);
      return null;
    },
    pick_folder: ({ title }) =>
      after(120, () => {
        const lower = title.toLowerCase();
        if (lower.includes("build")) return `${home}/Repos/kestrun/dist/dev`;
        if (lower.includes("export")) return `${home}/Desktop`;
        return "/Volumes/Games";
      }),
    move_data_root: ({ target }) => {
      refuseWhileBusy();
      world.dataRoot = target.endsWith("/kestrun") ? target : `${target}/kestrun`;
      return snapshot();
    },
    set_ntsc_only: ({ value }) => {
      world.settings.ntsc_only = value;
      return snapshot();
    },
    list_versions: () => listBuilds(world),
    add_dev_version: ({ path }) =>
      after(250, () => {
        if (!world.settings.dev_versions.some((entry) => entry.path === path)) {
          world.settings.dev_versions.push({ path });
        }
        return describeBuild(world, { source: "development", id: path }, true);
      }),
    pick_zip: () => after(120, () => `${home}/Downloads/${world.params.zip}`),
    install_version_zip: ({ path }) => {
      refuseWhileBusy();
      return after(900, () => {
        const name = path.slice(path.lastIndexOf("/") + 1).replace(/\.zip$/i, "");
        if (name.toLowerCase().includes("bad")) {
          refuse("This archive is not a Kestrun build: there is no kestrun-manifest.json at its top level.");
        }
        const version = /kestrun-(\d[^-]*)/.exec(name)?.[1] ?? "0.2.0";
        const id = `nr1-${version}`;
        if (!world.devBuilds.includes(id)) world.devBuilds.push(id);
        return { ...describeBuild(world, { source: "development", id }, true), problem: null, managed: true };
      });
    },
    uninstall_version: ({ vref }) => {
      refuseWhileBusy();
      const builds = vref.source === "official" ? world.officialBuilds : world.devBuilds;
      builds.splice(0, builds.length, ...builds.filter((id) => id !== vref.id));
      forgetActive(world, (ref) => sameRef(ref, vref));
      return snapshot();
    },
    validate_version: ({ vref }) => after(250, () => describeBuild(world, vref, true)),
    remove_dev_version: ({ path }) => {
      world.settings.dev_versions = world.settings.dev_versions.filter((entry) => entry.path !== path);
      forgetActive(world, (ref) => ref.source === "development" && ref.id === path);
      return snapshot();
    },
    set_active_version: ({ vref }) => {
      refuseWhileBusy();
      return after(250, () => {
        const build = describeBuild(world, vref, true);
        if (build.problem !== null) refuse(build.problem);
        world.settings.active_versions[build.manifest!.game] = vref;
        return snapshot();
      });
    },
    official_releases: ({ game }) => {
      const feed = feedFor(world, game);
      if (!feed) refuse("This game has no releases yet.");
      if (!feed.enabled) refuse("Official releases are turned off.");
      return after(300, () => {
        if (game !== "nr1") refuse(`${feed.owner}/${feed.repo} has no public releases yet.`);
        return releasesOf(world, game);
      });
    },
    set_official_config: ({ game, enabled, owner, repo }) => {
      world.settings.feeds[game] = { enabled, owner, repo };
      return snapshot();
    },
    download_official: ({ game, version }) => {
      refuseWhileBusy();
      return after(1200, () => {
        const id = `${game}-${version}`;
        if (!world.officialBuilds.includes(id)) world.officialBuilds.push(id);
        return describeBuild(world, { source: "official", id }, true);
      });
    },
    install_launcher_update: () => {
      refuseWhileBusy();
      console.log("[mock] install the launcher update and restart");
      const url = new URL(window.location.href);
      url.searchParams.delete("update");
      window.location.replace(url);
    },
  };
}

