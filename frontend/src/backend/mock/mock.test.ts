import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { bindBackend, type LauncherBackend } from "../backend";
import type { ExtractorEvent, GameExitedPayload, JobFinishedPayload } from "../records";
import { createMockBackend } from "../mock";
import { sampleDiscBytes } from "./samples";

interface Simulation {
  backend: LauncherBackend;
  events: ExtractorEvent[];
  finished: JobFinishedPayload[];
  exits: GameExitedPayload[];
}

async function simulate(search = ""): Promise<Simulation> {
  window.history.replaceState(null, "", `/${search}`);
  const backend = bindBackend(createMockBackend());
  const simulation: Simulation = { backend, events: [], finished: [], exits: [] };
  await backend.onExtractorEvent(({ event }) => simulation.events.push(event));
  await backend.onExtractorFinished((payload) => simulation.finished.push(payload));
  await backend.onGameExited((payload) => simulation.exits.push(payload));
  return simulation;
}

const image = (name: string) => `/Users/you/Games/${name}`;
const stagesOf = (events: ExtractorEvent[]) =>
  events.map((event) => (event.type === "progress" ? `${event.type}:${event.stage}` : event.type));
const counted = (list: string[]) =>
  list.reduce<string[]>((runs, item) => {
    const last = runs[runs.length - 1];
    const [name, count] = last?.split(" ×") ?? [];
    if (name === item) runs[runs.length - 1] = `${item} ×${Number(count ?? 1) + 1}`;
    else runs.push(item);
    return runs;
  }, []);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("extractions", () => {
  test("a good image runs identify, disc and copy, then installs the data", async () => {
    const { backend, events, finished } = await simulate();
    expect((await backend.gameStatus("nr1")).installed).toBe(false);
    const job = await backend.startExtract("nr1", image("Nimbus Raiders (USA).iso"));
    await vi.runAllTimersAsync();
    expect(counted(stagesOf(events))).toEqual(["progress:identify ×4", "disc", "progress:copy ×51", "done"]);
    const copies = events.filter((event) => event.type === "progress" && event.stage === "copy");
    expect(copies[0]).toMatchObject({ done: 0, total: sampleDiscBytes, file: "boot/SYSTEM.CNF" });
    expect(copies[50]).toMatchObject({ done: sampleDiscBytes, file: "global/mpegs/039.pss" });
    expect(finished).toEqual([
      expect.objectContaining({ job, kind: "extract", game: "nr1", status: "ok", code: 0, message: "Extraction complete." }),
    ]);
    const status = await backend.gameStatus("nr1");
    expect(status).toMatchObject({ installed: true, stale: false, expected_format: 1, job: null });
    expect(status.info).toEqual({
      disc: "VQXA_401.17",
      data_format: 1,
      extractor_version: "0.1.0-dev",
      ntsc_only: false,
      files: 47,
      bytes: 3_997_593_064,
    });
    expect((await backend.getSnapshot()).job).toBeNull();
  });

  test.each([
    ["Nimbus Raiders (USA) err31.iso", 31, "VQXA_401.17", "not enough disk space: need 4.02 GiB, 1.10 GiB free", 28],
    ["dump.BIN", 11, null, "not an ISO 9660 image (only 2048-byte-sector .iso images are supported)", 0],
    ["err10.iso", 10, null, "cannot read the image: it has fewer sectors than its volume descriptor declares (truncated)", 0],
    ["Nimbus Raiders (Europe).iso", 21, "VQXE_603.04", "Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet", 0],
    ["Other Game (USA).iso", 20, "WLQB_777.10", "not a Nimbus Raiders disc: boot ELF WLQB_777.10 is another game", 0],
    ["Nimbus Raiders 2 - Iron Tide.iso", 21, "VQXA_402.26", "Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet", 0],
    ["Glass Harbor.iso", 21, "VQXA_403.35", "Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet", 0],
    ["err55.iso", 55, "VQXA_401.17", "error 55", 28],
  ])("%s fails with %i (disc %s)", async (name, code, serial, message, copySteps) => {
    const { backend, events, finished } = await simulate();
    await backend.startExtract("nr1", image(name));
    await vi.runAllTimersAsync();
    const disc = events.find((event) => event.type === "disc");
    expect(disc && "serial" in disc ? disc.serial : null).toBe(serial);
    expect(events.filter((event) => event.type === "progress" && event.stage === "copy")).toHaveLength(copySteps);
    expect(events[events.length - 1]).toEqual({ type: "error", code, message });
    expect(finished[0]).toMatchObject({ status: "error", code, message });
    expect((await backend.gameStatus("nr1")).installed).toBe(false);
  });

  test("a cancelled job ends at its next step, without an error or done event", async () => {
    const { backend, events, finished } = await simulate();
    await backend.startExtract("nr1", image("Nimbus Raiders (USA).iso"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(await backend.cancelJob()).toBe(true);
    await vi.runAllTimersAsync();
    expect(events.some((event) => event.type === "error" || event.type === "done")).toBe(false);
    expect(finished[0]).toMatchObject({ status: "cancelled", code: 0, message: "Cancelled" });
    expect(await backend.cancelJob()).toBe(false);
  });

  test("the core's refusals come back as its sentences", async () => {
    const { backend } = await simulate();
    await expect(backend.startExtract("nr2", "x.iso")).rejects.toThrow("This game is not supported yet.");
    await expect(backend.startExport("nr1", "/tmp", ["audio"])).rejects.toThrow("The game data is not installed.");
    await expect(backend.gameStatus("NR1")).rejects.toThrow('Unknown game "NR1"');
    await backend.startVerify("nr1");
    await expect(backend.startExtract("nr1", "x.iso")).rejects.toThrow("Another extractor job is already running.");
    await expect(backend.launchGame("nr1")).rejects.toThrow("Wait for the running job or game to finish first.");
    await expect(backend.moveDataRoot("/mnt")).rejects.toThrow("Wait for the running job or game to finish first.");
    const none = await simulate("?mock=no-version");
    await expect(none.backend.startExtract("nr1", "x.iso")).rejects.toThrow(
      "No version is chosen for this game. Pick one above the Play button.",
    );
  });
});

describe("verifications and exports", () => {
  test("a verification checks every sample file and can be made to fail", async () => {
    const good = await simulate("?mock=installed");
    await good.backend.startVerify("nr1");
    await vi.runAllTimersAsync();
    const checks = good.events.filter((event) => event.type === "progress");
    expect(checks).toHaveLength(47);
    expect(checks[46]).toMatchObject({ stage: "verify", done: sampleDiscBytes, total: sampleDiscBytes });
    expect(good.finished[0]).toMatchObject({ kind: "verify", status: "ok", message: "All files match." });

    const bad = await simulate("?mock=installed&verify=fail");
    await bad.backend.startVerify("nr1");
    await vi.runAllTimersAsync();
    expect(bad.events.filter((event) => event.type === "progress")).toHaveLength(47);
    expect(bad.finished[0]).toMatchObject({ status: "error", code: 40 });
  });

  test.each([
    ["", 31, "ok", "Exported to /Users/you/Desktop/kestrun-nr1-exports"],
    ["&export=fail31", 13, "error", "not enough free space at /Users/you/Desktop/kestrun-nr1-exports for the export: about 3620 MiB needed, 1210 MiB available"],
    ["&export=fail30", 13, "error", "cannot write /Users/you/Desktop/kestrun-nr1-exports/audio/levels/05/music/003.wav: permission denied"],
  ])("an export%s sends %i steps and ends %s", async (extra, steps, status, message) => {
    const { backend, events, finished } = await simulate(`?mock=installed${extra}`);
    const picked = backend.pickFolder("Choose an export folder");
    await vi.advanceTimersByTimeAsync(120);
    const folder = await backend.exportTarget("nr1", (await picked)!);
    await expect(backend.startExport("nr1", folder, [])).rejects.toThrow("Choose at least one kind of asset to export.");
    await backend.startExport("nr1", folder, ["textures", "audio"]);
    await vi.runAllTimersAsync();
    const exported = events.filter((event) => event.type === "progress");
    expect(exported).toHaveLength(steps);
    expect(exported[0]).toMatchObject({ stage: "export", done: 0, file: "levels/00/core_data.bin" });
    if (status === "ok") expect(exported[30]).toMatchObject({ done: 1_214_000_000, file: "global/all_text.bin" });
    expect(finished[0]).toMatchObject({ kind: "export", status, message });
    expect((await backend.gameStatus("nr1")).export_dir).toBe(folder);
  });

  test.each([
    ["/Users/you/Desktop", "/Users/you/Desktop/kestrun-nr1-exports"],
    ["/Users/you/Desktop/kestrun-nr1-exports", "/Users/you/Desktop/kestrun-nr1-exports"],
    ["/data/exports", "/data/exports"],
    ["/Volumes/Empty", "/Volumes/Empty"],
  ])("the export folder picked as %s is %s", async (picked, folder) => {
    const { backend } = await simulate();
    expect(await backend.exportTarget("nr1", picked)).toBe(folder);
  });
});

describe("launches", () => {
  test.each([
    ["", 4000, 0, null],
    ["?runtime=101", 300, 101, null],
    ["?runtime=2", 300, 2, "error: --data-dir needs a value"],
    [
      "?runtime=3",
      300,
      3,
      "error: /Users/you/Library/Application Support/kestrun/games/nr1/data is not a complete Kestrun data folder (no toc.bin)",
    ],
    ["?runtime=4", 300, 4, "error: data_format 1 in extract-info.json does not match this build (2)"],
  ])("a launch with %j runs %i ms and exits with %i", async (search, runsFor, code, message) => {
    const { backend, exits } = await simulate(search);
    await backend.launchGame("nr1");
    expect((await backend.getSnapshot()).game_running).toBe("nr1");
    await expect(backend.launchGame("nr1")).rejects.toThrow("Wait for the running job or game to finish first.");
    await vi.advanceTimersByTimeAsync(runsFor - 1);
    expect(exits).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(exits).toEqual([
      { game: "nr1", code, log: "/Users/you/Library/Application Support/kestrun/logs/nr1-1790000000.log", message },
    ]);
    expect((await backend.getSnapshot()).game_running).toBeNull();
  });
});

describe("scenarios", () => {
  test("a scenario's job starts once the page listens to both job events", async () => {
    window.history.replaceState(null, "", "/?mock=exported");
    const backend = bindBackend(createMockBackend());
    const finished: JobFinishedPayload[] = [];
    await backend.onExtractorEvent(() => undefined);
    await vi.runAllTimersAsync();
    expect((await backend.getSnapshot()).job).toBeNull();
    await backend.onExtractorFinished((payload) => finished.push(payload));
    expect((await backend.getSnapshot()).job).toEqual({ job: 1, kind: "export", game: "nr1" });
    await vi.runAllTimersAsync();
    expect(finished[0]).toMatchObject({
      status: "ok",
      message: "Exported to /Users/you/Library/Application Support/kestrun/games/nr1/data/exports",
    });
  });

  test("the slow extraction picks up near half of the copy", async () => {
    const { events } = await simulate("?mock=extracting");
    await vi.advanceTimersByTimeAsync(1200);
    const copy = events.find((event) => event.type === "progress" && event.stage === "copy");
    expect(copy).toMatchObject({ done: Math.round(sampleDiscBytes * 0.46) });
  });

  test.each([
    ["not-installed", { nr1: "development" }, false, null],
    ["no-version", {}, false, null],
    ["installed", { nr1: "development" }, true, null],
    ["playing", { nr1: "development" }, true, "nr1"],
  ])("%s starts with builds %j, data %s and game %s", async (scenario, actives, installed, running) => {
    const { backend } = await simulate(`?mock=${scenario}`);
    const snapshot = await backend.getSnapshot();
    expect(Object.fromEntries(Object.entries(snapshot.actives).map(([game, a]) => [game, a.ref.source]))).toEqual(actives);
    expect(snapshot.game_running).toBe(running);
    expect(snapshot.launcher_update).toBeNull();
    expect((await backend.gameStatus("nr1")).installed).toBe(installed);
  });

  test("stale data is reported against the newer format the builds need", async () => {
    const { backend } = await simulate("?mock=stale");
    expect(await backend.gameStatus("nr1")).toMatchObject({ installed: true, stale: true, expected_format: 2, active_version: "0.1.0-dev" });
  });

  test("the update parameter puts a launcher update into the snapshot", async () => {
    const { backend } = await simulate("?update=1");
    expect((await backend.getSnapshot()).launcher_update).toEqual({
      version: "0.3.0",
      notes: "Pick each game's version above Play.",
    });
  });
});

describe("builds and releases", () => {
  test("the build list holds official builds newest first, then development builds and folders", async () => {
    const { backend } = await simulate();
    const download = backend.downloadOfficial("nr1", "v0.2.0");
    await vi.runAllTimersAsync();
    expect(await download).toMatchObject({ ref: { source: "official", id: "nr1-v0.2.0" }, manifest: { version: "0.2.0" } });
    const list = await backend.listVersions();
    expect(list.map((info) => `${info.ref.source}:${info.ref.id}`)).toEqual([
      "official:v0.1.0",
      "official:v0.0.9",
      "official:nr1-v0.2.0",
      "development:nr1-0.1.0",
      "development:/Users/you/Repos/kestrun/target/release",
      "development:/Users/you/Repos/kestrun-next/build",
      "development:/Users/you/Downloads/kestrun-old",
    ]);
    expect(list.every((info) => info.runtime === null)).toBe(true);
    expect(list[6]).toMatchObject({
      manifest: null,
      problem: "No kestrun-manifest.json in /Users/you/Downloads/kestrun-old",
      managed: false,
    });
    expect(list[5]).toMatchObject({
      manifest: { version: "0.2.0-dev", game: "nr1" },
      problem: "runtime not found at /Users/you/Repos/kestrun-next/build/kestrun",
    });
    expect(list[4]).toMatchObject({ active: true, managed: false, problem: null });
  });

  test("releases come from the feed, marked when installed", async () => {
    const { backend } = await simulate();
    await expect(backend.officialReleases("nr3")).rejects.toThrow("This game has no releases yet.");
    const answer = backend.officialReleases("nr1");
    await vi.runAllTimersAsync();
    const releases = await answer;
    expect(releases.map(({ version, date, installed, id, prerelease }) => ({ version, date, installed, id, prerelease }))).toEqual([
      { version: "v0.2.0", date: "2026-11-02", installed: false, id: null, prerelease: false },
      { version: "v0.1.0", date: "2026-10-12", installed: true, id: "v0.1.0", prerelease: false },
      { version: "v0.0.9", date: "2026-09-28", installed: true, id: "v0.0.9", prerelease: false },
    ]);
    expect(releases[0]?.asset).toMatchObject({ name: "kestrun-macos-arm64.zip", size: 180_000_000 });
    expect(releases[2]?.asset).toBeNull();
    const other = backend.officialReleases("nr2");
    other.catch(() => undefined);
    await vi.runAllTimersAsync();
    await expect(other).rejects.toThrow("kestrun-builds/kestrun2 has no public releases yet.");
    await backend.setOfficialConfig("nr1", false, "me", "fork");
    await expect(backend.officialReleases("nr1")).rejects.toThrow("Official releases are turned off.");
    expect((await backend.getSnapshot()).feeds.nr1).toEqual({ enabled: false, owner: "me", repo: "fork" });
  });

  test.each([
    ["/Users/you/Downloads/kestrun-0.3.1-linux-x64.zip", "nr1-0.3.1", "0.3.1"],
    ["/Users/you/Downloads/kestrun-nightly.zip", "nr1-0.2.0", "0.2.0"],
  ])("installing %s adds the build %s", async (path, id, version) => {
    const { backend } = await simulate();
    const answer = backend.installVersionZip(path);
    await vi.runAllTimersAsync();
    expect(await answer).toMatchObject({ ref: { source: "development", id }, manifest: { version }, runtime: { version }, problem: null, managed: true });
  });

  test("a bad archive is refused and a build with a problem cannot be made active", async () => {
    const { backend } = await simulate();
    const bad = backend.installVersionZip("/Users/you/Downloads/Bad-Build.zip");
    bad.catch(() => undefined);
    await vi.runAllTimersAsync();
    await expect(bad).rejects.toThrow(
      "This archive is not a Kestrun build: there is no kestrun-manifest.json at its top level.",
    );
    const old = backend.setActiveVersion({ source: "development", id: "/Users/you/Downloads/kestrun-old" });
    old.catch(() => undefined);
    await vi.runAllTimersAsync();
    await expect(old).rejects.toThrow("No kestrun-manifest.json in /Users/you/Downloads/kestrun-old");
  });

  test("removing the active folder forgets it as the chosen build", async () => {
    const { backend } = await simulate();
    const snapshot = await backend.removeDevVersion("/Users/you/Repos/kestrun/target/release");
    expect(snapshot.actives).toEqual({});
    expect(snapshot.settings.dev_versions).toEqual([
      { path: "/Users/you/Repos/kestrun-next/build" },
      { path: "/Users/you/Downloads/kestrun-old" },
    ]);
  });

  test("moving the data folder puts it into a kestrun folder of the target", async () => {
    const { backend } = await simulate();
    expect((await backend.moveDataRoot("/mnt/big")).data_root).toBe("/mnt/big/kestrun");
    expect((await backend.moveDataRoot("/mnt/other/kestrun")).data_root).toBe("/mnt/other/kestrun");
  });
});
