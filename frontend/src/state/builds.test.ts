import { describe, expect, test } from "vitest";
import type { ReleaseInfo, Snapshot, VersionInfo } from "../backend/records";
import { developmentBuilds, managedGames, pickerCandidates, updateCandidate } from "./builds";

const asset = { name: "kestrun-linux-x86_64.zip", size: 1, browser_download_url: "https://example.invalid/a.zip" };

function release(version: string, prerelease: boolean, installed = false, hasAsset = true): ReleaseInfo {
  return { version, date: "", changes: "", url: "", prerelease, asset: hasAsset ? asset : null, installed, id: installed ? version : null };
}

describe("updateCandidate", () => {
  test.each([
    ["the newest stable release, past prereleases", [release("v0.4.0-rc1", true), release("v0.3.0", false), release("v0.2.0", false)], "v0.3.0"],
    ["none when that stable release is installed, even below a newer prerelease", [release("v0.4.0-rc1", true), release("v0.3.0", false, true), release("v0.2.0", false)], undefined],
    ["none when it has no download for this system", [release("v0.3.0", false, false, false), release("v0.2.0", false)], undefined],
    ["none with only prereleases", [release("v0.4.0-rc1", true)], undefined],
    ["none without releases", [], undefined],
  ])("%s", (_, releases, version) => {
    expect(updateCandidate(releases)?.version).toBe(version);
  });
});

function build(id: string, source: "official" | "development", game: string | null, problem: string | null = null): VersionInfo {
  const manifest = game === null ? null : ({ version: "0.1.0", game } as VersionInfo["manifest"]);
  return { ref: { source, id }, path: id, manifest, runtime: null, problem, active: false, managed: false };
}

const list = [
  build("v0.2.0", "official", "nr1"),
  build("nr2-0.1.0", "development", "nr2"),
  build("/home/you/broken", "development", "nr1", "runtime missing"),
  build("/home/you/empty", "development", null, "No kestrun-manifest.json in /home/you/empty"),
  build("nr1-0.2.0", "development", "nr1"),
];

test("the picker offers only usable builds of its game", () => {
  expect(pickerCandidates(list, "nr1").map((b) => b.ref.id)).toEqual(["v0.2.0", "nr1-0.2.0"]);
});

test("the development list keeps its game's builds and those without a manifest, in order", () => {
  expect(developmentBuilds(list, "nr1").map((b) => b.ref.id)).toEqual(["/home/you/broken", "/home/you/empty", "nr1-0.2.0"]);
  expect(developmentBuilds(list, "nr2").map((b) => b.ref.id)).toEqual(["nr2-0.1.0", "/home/you/empty"]);
});

test("game tabs: the offered games, plus those with a feed or a build that plays them", () => {
  const snapshot = { feeds: { nr1: null, nr2: null, nr3: null, nr4: { enabled: true, owner: "a", repo: "b" } }, playable: ["nr3"] };
  expect(managedGames(snapshot as unknown as Snapshot).map((g) => g.id)).toEqual(["nr1", "nr2", "nr3", "nr4"]);
  expect(managedGames(null).map((g) => g.id)).toEqual(["nr1", "nr2"]);
});
