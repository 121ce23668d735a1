import type { GameId, ReleaseInfo, Snapshot, VersionInfo, VersionRef, VersionSource } from "../backend/records";
import { newestStableRelease } from "./format";
import { games, type GameEntry } from "./games";

export function sameRef(a: VersionRef | undefined, b: VersionRef | undefined): boolean {
  return a !== undefined && b !== undefined && a.source === b.source && a.id === b.id;
}

// What the version picker offers: usable builds made for this game.
export function pickerCandidates(list: readonly VersionInfo[], game: GameId): VersionInfo[] {
  return list.filter((build) => build.manifest?.game === game && build.problem === null);
}

// Only a stable release this system can download counts as an update, and none once it is installed.
export function updateCandidate(releases: readonly ReleaseInfo[]): ReleaseInfo | undefined {
  const newest = newestStableRelease(releases);
  return newest && !newest.installed && newest.asset !== null ? newest : undefined;
}

// A folder without a manifest is listed under every game, so the user can see why it fails.
export function developmentBuilds(list: readonly VersionInfo[], game: GameId): VersionInfo[] {
  return list.filter(
    (build) => build.ref.source === "development" && (build.manifest === null || build.manifest.game === game),
  );
}

export interface VersionSourceTab {
  id: VersionSource | "mods";
  label: string;
  tooltip: string;
  enabled: boolean;
}

export const versionSources: readonly VersionSourceTab[] = [
  { id: "official", label: "Official", tooltip: "Release builds published by the Kestrun project.", enabled: true },
  {
    id: "development",
    label: "Development",
    tooltip: "Local builds from a folder containing kestrun-manifest.json.",
    enabled: true,
  },
  { id: "mods", label: "Mods", tooltip: "Mods: coming later", enabled: false },
];

export function shownSource(source: string | undefined): VersionSource {
  return source === "development" ? "development" : "official";
}

// Games whose builds can be managed: offered by the page, given a feed or made playable by a build.
export function managedGames(snapshot: Snapshot | null): GameEntry[] {
  return games.filter(
    (game) =>
      game.supported || (snapshot?.feeds[game.id] ?? null) !== null || (snapshot?.playable.includes(game.id) ?? false),
  );
}

export function shownGame(tabs: readonly GameEntry[], game: string | undefined): GameEntry | undefined {
  return tabs.find((entry) => entry.id === game) ?? tabs[0];
}
