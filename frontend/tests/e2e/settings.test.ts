import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { helpLinks } from "../../src/config/links";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog, focusedName, heading, mockLines, notice, shootBothSizes } from "./screens";

const open = pageHarness();

const card = (page: Page, name: string) => page.getByRole("region", { name });


describe("folders", () => {
  test("move the data folder through its dialog", async () => {
    const page = await open("/?mock=installed#/settings/folders");
    const folder = card(page, "Data folder");
    await folder.getByText("Default", { exact: true }).waitFor();
    expect(await folder.getByLabel("Data folder path").textContent()).toBe("/Users/you/Library/Application Support/kestrun");
    expect(await folder.locator(".folder-tree dt").allTextContents()).toEqual([
      "versions/",
      "games/nr1/data/",
      "logs/",
      "settings/launcher.json",
    ]);
    expect(await folder.getByText(/^Default location:/).count()).toBe(0);
    await shootBothSizes(page, "settings-folders");
    await folder.getByRole("button", { name: "Move…" }).click();
    const confirm = dialog(page, "Move the data folder?");
    expect(await confirm.locator(".path-field").textContent()).toBe("/Volumes/Games/kestrun");
    await shootBothSizes(page, "dialog-move");
    await page.keyboard.press("Enter");
    await notice(page, "Data folder moved.").waitFor();
    await confirm.waitFor({ state: "detached" });
    expect(await folder.getByLabel("Data folder path").textContent()).toBe("/Volumes/Games/kestrun");
    expect(await folder.getByText("Custom", { exact: true }).isVisible()).toBe(true);
    expect(await folder.getByText("Default location: /Users/you/Library/Application Support/kestrun").isVisible()).toBe(true);
  });

  test("Cancel keeps the data where it is", async () => {
    const page = await open("/?mock=installed#/settings/folders");
    await button(page, "Move…").click();
    await dialog(page, "Move the data folder?").getByRole("button", { name: "Cancel" }).click();
    await dialog(page, "Move the data folder?").waitFor({ state: "detached" });
    expect(await page.getByText("Default", { exact: true }).isVisible()).toBe(true);
  });

  test("while the game runs the move waits", async () => {
    const page = await open("/?mock=playing#/settings");
    await page.getByText("Moving is available when nothing is running.").waitFor();
    expect(await button(page, "Move…").isDisabled()).toBe(true);
  });

  test("the switches show what the core answered", async () => {
    const page = await open("/?mock=installed#/settings/folders");
    const ntsc = page.getByRole("switch", { name: /^Skip PAL-only data/ });
    const minimise = page.getByRole("switch", { name: /^Minimise the launcher/ });
    await ntsc.waitFor({ state: "attached" });
    expect(await ntsc.isChecked()).toBe(false);
    await ntsc.focus();
    await page.keyboard.press("Space");
    await page.waitForFunction(() => (document.querySelector('input[role="switch"]') as HTMLInputElement).checked);
    await page.getByText("Minimise the launcher").click();
    await page.waitForFunction(() => (document.querySelectorAll('input[role="switch"]')[1] as HTMLInputElement).checked);
    // The settings page is built afresh from the stored snapshot.
    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await ntsc.isChecked()).toBe(true);
    expect(await minimise.isChecked()).toBe(true);
  });

  test("the tabs lead between folders and versions", async () => {
    const page = await open("/?mock=installed#/settings/anything");
    await card(page, "Data folder").waitFor();
    await page.getByRole("tab", { name: "Version Management" }).click();
    expect(new URL(page.url()).hash).toBe("#/settings/versions");
    await page.getByRole("tab", { name: "Official" }).waitFor();
    await page.getByRole("tab", { name: "Folders" }).click();
    await card(page, "Data folder").waitFor();
  });
});

describe("tab rows", () => {
  // Each row of tabs, a tab to start from, and where Right, Right again and Left go from there: round at the ends,
  // past the disabled Mods, never out of the row.
  test.each([
    ["Settings", "Folders", ["Version Management", "Folders", "Version Management"]],
    ["Game", "Nimbus Raiders", ["Iron Tide", "Nimbus Raiders", "Iron Tide"]],
    ["Source", "Development", ["Official", "Development", "Official"]],
  ])("the arrow keys walk the %s tabs; Enter chooses", async (row, start, walked) => {
    const page = await open("/?mock=installed#/settings/versions/official/nr1");
    const tabs = page.getByRole("tablist", { name: row });
    await tabs.getByRole("tab", { name: start }).focus();
    const seen: string[] = [];
    for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft"]) {
      await page.keyboard.press(key);
      seen.push(await focusedName(page));
    }
    expect(seen).toEqual(walked);
    // The walk only moves the focus; the tab is shown once it is chosen.
    expect(await tabs.getByRole("tab", { selected: true }).count()).toBe(1);
    await page.keyboard.press("Enter");
    await tabs.getByRole("tab", { name: walked[2], selected: true }).waitFor();
  });
});

// Where a path's text shows in its box: whether the box cuts it, and whether its first and its last
// character are inside the box.
const pathInSight = (page: Page, name: string, title: string) =>
  page.locator(`[title="${title}"]`).evaluate((element, name) => {
    const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode()!;
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const left = box.left + parseFloat(style.paddingLeft) - 1;
    const right = box.right - parseFloat(style.paddingRight) + 1;
    const inside = (at: number) => {
      const range = document.createRange();
      range.setStart(text, at);
      range.setEnd(text, at + 1);
      const glyph = range.getBoundingClientRect();
      return glyph.left >= left && glyph.right <= right;
    };
    const length = text.textContent!.length;
    return { name, cut: element.scrollWidth > element.clientWidth, first: inside(0), last: inside(length - 1) };
  }, name);

describe("paths", () => {
  const home = "/Users/you";
  // In a window narrow enough to cut them: the path's whole text as its tooltip, and how the page gets there.
  test.each([
    ["data folder", "#/settings/folders", `${home}/Library/Application Support/kestrun`, async () => undefined],
    [
      "export folder",
      "",
      `${home}/Library/Application Support/kestrun/games/nr1/data/exports`,
      (page: Page) => chooseFromMenu(page, "Export assets…"),
    ],
    ["development build", "#/settings/versions/development/nr1", `${home}/Repos/kestrun/target/release`, async () => undefined],
    ["feed", "#/settings/versions/official/nr1", "github.com/kestrun-builds/kestrun", async () => undefined],
  ])("a cut %s path shows its end and the whole path as its tooltip", async (name, route, path, reach) => {
    const page = await open(`/?mock=installed${route}`, { viewport: { width: 520, height: 640 } });
    await reach(page);
    await page.locator(`[title="${path}"]`).waitFor();
    expect(await page.locator(`[title="${path}"]`).textContent()).toBe(path);
    // Measured once the screen has come to rest: a dialog that opens and a list that is still being refreshed
    // (whose button's longer label squeezes the feed's name meanwhile) both move the text.
    await expect
      .poll(() => pathInSight(page, name, path), { timeout: 10000 })
      .toEqual({ name, cut: true, first: false, last: true });
  });
});

describe("help", () => {
  test("the link cards open their secure addresses and the logs folder", async () => {
    const page = await open("/#/help");
    const lines = mockLines(page);
    await heading(page, "Getting going").waitFor();
    expect(await page.getByText("Launcher v0.1.0.", { exact: false }).count()).toBe(1);
    await shootBothSizes(page, "help");
    for (const link of helpLinks) {
      const linkCard = button(page, new RegExp(`^${link.title}`));
      await linkCard.focus();
      await page.keyboard.press("Enter");
    }
    await button(page, /^Logs folder/).click();
    await expect.poll(() => lines.length).toBe(helpLinks.length + 1);
    expect(lines).toEqual([...helpLinks.map((link) => `[mock] open url ${link.url}`), "[mock] open folder logs"]);
    expect(await page.getByRole("img", { name: "Kestrun" }).count()).toBe(2);
  });
});

// The desktop shell's side of the bridge, refusing to save a preference as a read-only settings file would.
function shellThatCannotSave() {
  const settings = { schema: 2, active_versions: {}, feeds: {}, dev_versions: [], ntsc_only: false, minimize_while_playing: false };
  const snapshot = {
    launcher_version: "0.3.0",
    platform: "linux",
    data_root: "/home/you/.local/share/kestrun",
    default_data_root: "/home/you/.local/share/kestrun",
    settings,
    actives: {},
    playable: ["nr1", "nr2"],
    feeds: { nr1: null, nr2: null, nr3: null, nr4: null },
    job: null,
    game_running: null,
    launcher_update: null,
  };
  const answers: Record<string, () => Promise<unknown>> = {
    get_snapshot: () => Promise.resolve(snapshot),
    set_ntsc_only: () => Promise.reject(new Error("Could not save settings: Permission denied")),
  };
  Object.assign(window, {
    webkit: {
      messageHandlers: {
        kestrun: {
          postMessage: (message: { cmd?: string }) => (answers[message.cmd ?? ""] ?? (() => Promise.resolve(null)))(),
        },
      },
    },
  });
}

test("a preference the core cannot save stays as it was", async () => {
  const page = await open("/#/settings/folders", { before: shellThatCannotSave });
  const ntsc = page.getByRole("switch", { name: /^Skip PAL-only data/ });
  await page.getByText("Skip PAL-only data").click();
  await notice(page, "Could not save settings: Permission denied").waitFor();
  expect(await ntsc.isChecked()).toBe(false);
});
