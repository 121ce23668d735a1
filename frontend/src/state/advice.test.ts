import { describe, expect, test } from "vitest";
import { exportErrorAdvice, extractErrorAdvice, launchExitAdvice } from "./advice";
import type { DiscFacts } from "./launcherState";

const disc = (serial: string, region: string, game: string | null, title: string | null): DiscFacts => ({
  serial,
  region,
  version: "1.00",
  supported: false,
  game,
  title,
});

const firstGamePal = disc("VQXE_603.04", "PAL", "nr1", "Nimbus Raiders");
const otherGame = disc("WLQB_777.10", "NTSC-U", "unknown", "");

describe("extractErrorAdvice", () => {
  test.each([
    [10, "That file couldn't be read.", "Check that the disc image still exists, that you can open it, and that the copy isn't cut short.", true],
    [11, "That file isn't a usable disc image.", "Only 2048-byte-sector .iso images work for now. Raw .bin dumps, CHD and CSO files aren't supported yet.", true],
    [20, "This doesn't look like Nimbus Raiders.", "Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.", true],
    [21, "This copy isn't supported yet — only the US release (VQXA-40117) for now.", "The disc was recognised, but other regions and releases need their own support work.", true],
    [30, "The game data couldn't be written.", "Make sure the data folder is writable, or choose another one in Settings → Folders.", false],
    [31, "There isn't enough disk space.", "Free up about 4.5 GB, or move the data folder to a bigger drive in Settings → Folders.", false],
    [40, "Some game files don't match.", "The data didn't check out against the known-good disc. Re-extract from your disc image; if it happens again, the image itself is damaged.", false],
    [99, "Something went wrong inside the extractor.", "Try again. If it keeps happening, the log in the logs folder has the details.", false],
    [12, "Something went wrong inside the extractor.", "Try again. If it keeps happening, the log in the logs folder has the details.", false],
  ])("code %i without disc facts", (code, title, hint, pickAnother) => {
    expect(extractErrorAdvice(code, null, "whatever")).toEqual({ title, hint, pickAnother });
  });

  test.each([
    ["a sequel's disc names the series", 21, disc("VQXA_403.35", "NTSC-U", "nr3", "Nimbus Raiders: Glass Harbor"), "",
      { title: "That's Nimbus Raiders 3 — not supported yet.", hint: "Kestrun rewrites the first Nimbus Raiders for now. The sequels come later.", pickAnother: true }],
    ["the spin-off's disc names its series", 21, disc("VQXA_499.01", "NTSC-U", "nrdl", ""), "",
      { title: "That's Nimbus: Last Orbit — not supported yet.", hint: "Kestrun rewrites the first Nimbus Raiders for now. The sequels come later.", pickAnother: true }],
    ["another release of the first game names serial, region and version", 21, firstGamePal, "",
      { title: "This copy isn't supported yet — only the US release (VQXA-40117) for now.", hint: "Your disc is VQXE-60304 (PAL v1.00). Other regions and releases need their own support work.", pickAnother: true }],
    ["another game with an empty title names only its serial", 20, otherGame, "",
      { title: "This doesn't look like Nimbus Raiders.", hint: "This disc identifies as WLQB-77710. Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.", pickAnother: true }],
    ["an unknown game with a title names both", 20, { ...otherGame, title: "Rally Cross" }, "",
      { title: "This doesn't look like Nimbus Raiders.", hint: "This disc identifies as Rally Cross (WLQB-77710). Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.", pickAnother: true }],
    ["a known game's title stays out", 20, disc("VQXA_402.26", "NTSC-U", "nr2", "Nimbus Raiders: Iron Tide"), "",
      { title: "This doesn't look like Nimbus Raiders.", hint: "This disc identifies as VQXA-40226. Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.", pickAnother: true }],
    ["an extractor that does not know its options", 99, null, "usage: kestrun-extract <command>",
      { title: "Something went wrong inside the extractor.", hint: "The launcher and this Kestrun build disagree about the extractor's options. Update both, or report it with the log.", pickAnother: false }],
    ["disc facts do not change other codes", 40, firstGamePal, "usage: nothing",
      { title: "Some game files don't match.", hint: "The data didn't check out against the known-good disc. Re-extract from your disc image; if it happens again, the image itself is damaged.", pickAnother: false }],
  ])("%s", (_, code, facts, message, expected) => {
    expect(extractErrorAdvice(code, facts, message)).toEqual(expected);
  });
});

test.each([
  [3, "The game data is missing or incomplete.", "Kestrun couldn't find a complete extraction in the data folder. Re-extract from your disc image.", true],
  [4, "The game data doesn't match this Kestrun version.", "This build expects a different data format. Re-extract from your disc image to update it.", true],
  [2, "Kestrun couldn't start.", "The launcher passed the game an option it didn't accept. Update the launcher and the game, or report it with the log.", false],
  [-1, "The game was stopped.", "Kestrun was ended by the system. If you didn't close it yourself, the log may show why.", false],
  [101, "Kestrun crashed.", "The game stopped unexpectedly. The log has the details; please attach it when you report the problem.", false],
  [1, "Kestrun crashed.", "The game stopped unexpectedly. The log has the details; please attach it when you report the problem.", false],
])("launchExitAdvice(%i)", (code, title, hint, reextract) => {
  expect(launchExitAdvice(code)).toEqual({ title, hint, pickAnother: false, reextract });
});

test.each([
  [10, "", "The installed game data couldn't be read.", "Run Verify files. If it reports a problem, re-extract from your disc image.", false],
  [30, "", "The export folder couldn't be written.", "Choose a folder you can write to, for example one in your Documents.", true],
  [31, "", "There isn't enough disk space for the export.", "Everything takes about 3.5 GB (audio alone about 2.3 GB). Choose fewer kinds or a folder on a bigger drive.", true],
  [40, "", "Some installed game data didn't load.", "Run Verify files; if it finds damaged files, re-extract from your disc image.", false],
  [99, "usage: kestrun-extract extract|verify", "This Kestrun build can't export assets.", "The active version's extractor doesn't know the export command. Update it under Version Management.", false],
  [99, "internal error", "Something went wrong inside the extractor.", "Try again. If it keeps happening, the log in the logs folder has the details.", false],
  [12, "usage: no", "Something went wrong inside the extractor.", "Try again. If it keeps happening, the log in the logs folder has the details.", false],
])("exportErrorAdvice(%i, %j)", (code, message, title, hint, pickAnother) => {
  expect(exportErrorAdvice(code, message)).toEqual({ title, hint, pickAnother });
});
