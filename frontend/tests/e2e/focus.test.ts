import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog, focusedName, heading, notice, picker, windowSizes } from "./screens";

const open = pageHarness();

const releaseRow = (page: Page, version: string) => page.getByRole("row").filter({ hasText: version });

// Every control that takes the focus from now on, by name, in order.
async function recordFocus(page: Page) {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { focusSeen: string[] }).focusSeen = seen;
    document.addEventListener("focusin", (event) => {
      const target = event.target as HTMLElement;
      seen.push(target.getAttribute("aria-label") ?? target.textContent?.trim() ?? "");
    });
  });
  return () => page.evaluate(() => (window as unknown as { focusSeen: string[] }).focusSeen);
}

const waitForFocus = (page: Page, name: string) =>
  page.waitForFunction((name) => {
    const active = document.activeElement;
    return (active?.getAttribute("aria-label") ?? active?.textContent) === name;
  }, name);

// Enter held down: the first press, then the keyboard's repeats of it.
async function holdEnter(page: Page, repeats: number) {
  for (let press = 0; press <= repeats; press++) await page.keyboard.down("Enter");
  await page.keyboard.up("Enter");
}

describe("Set active on an installed release", () => {
  test.each([
    ["by key", (page: Page) => page.keyboard.press("Enter")],
    ["by the pointer", (page: Page) => releaseRow(page, "v0.1.0").getByRole("button", { name: "Set active" }).click()],
  ])("%s hands the focus to no delete control, and a held Enter deletes nothing", async (_, setActive) => {
    const page = await open("/?mock=installed#/settings/versions/official/nr1");
    const installed = releaseRow(page, "v0.1.0");
    await installed.getByRole("button", { name: "Set active" }).focus();
    await setActive(page);
    await notice(page, "Active version changed.").waitFor();
    await installed.getByText("Active", { exact: true }).waitFor();
    await page.waitForFunction(() => document.activeElement !== document.body && !document.activeElement?.matches(":disabled"));
    expect(await focusedName(page)).not.toBe("Delete this installed build");
    await holdEnter(page, 8);
    expect(await dialog(page, "Delete Kestrun v0.1.0?").count()).toBe(0);
    await installed.getByRole("button", { name: "Delete this installed build" }).waitFor();
    expect(await notice(page, /^Deleted/).count()).toBe(0);
  });

  test("a held Enter opens the delete confirmation but never confirms it; a fresh press does", async () => {
    const page = await open("/?mock=installed#/settings/versions/official/nr1");
    await releaseRow(page, "v0.1.0").getByRole("button", { name: "Delete this installed build" }).focus();
    await holdEnter(page, 8);
    const confirm = dialog(page, "Delete Kestrun v0.1.0?");
    await confirm.waitFor();
    expect(await focusedName(page)).toBe("Delete");
    expect(await notice(page, /^Deleted/).count()).toBe(0);
    await page.keyboard.press("Enter");
    await notice(page, "Deleted Kestrun v0.1.0.").waitFor();
  });
});

// The row after the one removed is a folder without a manifest: its check, not its own remove, takes the focus.
test("Remove from list hands the focus to the next row's check, never to its remove", async () => {
  const page = await open("/?mock=installed#/settings/versions/development/nr1");
  const rows = page.getByRole("list", { name: "Development builds" }).getByRole("listitem");
  await page.getByText("No kestrun-manifest.json in /Users/you/Downloads/kestrun-old").waitFor();
  const names = await rows.evaluateAll((items) => items.map((item) => item.getAttribute("aria-label")));
  expect(names).toEqual(["Kestrun 0.1.0", "Kestrun 0.1.0-dev", "Unknown build"]);
  await rows.nth(1).getByRole("button", { name: "Remove from list (files stay)" }).focus();
  await page.keyboard.press("Enter");
  await waitForFocus(page, "Check again");
  expect(await page.evaluate(() => document.activeElement?.closest("li")?.getAttribute("aria-label"))).toBe("Unknown build");
});

describe("a screen that opens", () => {
  test("Open Version Management puts the focus on the chosen tab of the screen it opens", async () => {
    const page = await open("/?mock=no-version");
    await button(page, "Open Version Management").focus();
    await page.keyboard.press("Enter");
    await heading(page, "Settings").waitFor();
    await waitForFocus(page, "Version Management");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-selected"))).toBe("true");
  });

  test.each([
    ["by key", async (page: Page) => {
      await page.keyboard.press("ArrowDown");
      await waitForFocus(page, "Manage versions…");
      await page.keyboard.press("Enter");
    }],
    ["by the pointer", (page: Page) => page.getByRole("menuitem", { name: "Manage versions…" }).click()],
  ])("Manage versions… %s puts the focus on the chosen tab of the screen it opens", async (_, choose) => {
    const page = await open("/?mock=installed");
    await picker(page).getByText("Update").waitFor();
    await picker(page).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menu", { name: "Versions" }).waitFor();
    await choose(page);
    await heading(page, "Settings").waitFor();
    await waitForFocus(page, "Version Management");
  });
});

test("Choose another folder and Export hand the focus straight to the export's Cancel", async () => {
  const page = await open("/?mock=installed&export=fail31");
  await chooseFromMenu(page, "Export assets…");
  await dialog(page, "Export assets").getByRole("button", { name: "Export" }).click();
  await button(page, "Choose another folder").focus();
  await page.keyboard.press("Enter");
  await waitForFocus(page, "Export");
  const seen = await recordFocus(page);
  await page.keyboard.press("Enter");
  await waitForFocus(page, "Cancel");
  expect(await seen()).toEqual(["Cancel"]);
  await heading(page, "There isn't enough disk space for the export.").waitFor();
  await waitForFocus(page, "Dismiss");
});

test("the same notice again is announced again", async () => {
  const page = await open("/?mock=installed");
  await chooseFromMenu(page, "Export assets…");
  const exportDialog = dialog(page, "Export assets");
  for (const kind of ["Textures", "Audio", "Models", "Levels", "Collision", "Text"]) {
    await exportDialog.getByText(kind, { exact: true }).click();
  }
  const exportButton = exportDialog.getByRole("button", { name: "Export" });
  await exportButton.click();
  await exportButton.click();
  expect(await notice(page, "Choose at least one kind of asset to export.").count()).toBe(2);
});

// At the default size the three buttons share one row; the narrow panel gives the next step a row of its own.
test("the export error's Open logs says so on its button, and the buttons fit the panel at both sizes", async () => {
  const page = await open("/?mock=installed&export=fail31");
  await chooseFromMenu(page, "Export assets…");
  await dialog(page, "Export assets").getByRole("button", { name: "Export" }).click();
  await button(page, "Choose another folder").waitFor();
  const rows = [
    [["Dismiss", "Open logs", "Choose another folder"]],
    [["Dismiss", "Open logs"], ["Choose another folder"]],
  ];
  for (const [index, size] of windowSizes.entries()) {
    await page.setViewportSize(size);
    const layout = await page.locator(".error-panel").evaluate((panel) => {
      const inner = panel.getBoundingClientRect();
      const buttons = [...panel.querySelectorAll(".panel-buttons button")].map((item) => ({
        text: item.textContent?.trim() ?? "",
        box: item.getBoundingClientRect(),
        whole: item.scrollWidth <= item.clientWidth,
      }));
      const inside = buttons.every(({ box }) => box.left >= inner.left && box.right <= inner.right);
      const tops = [...new Set(buttons.map(({ box }) => Math.round(box.top)))].sort((a, b) => a - b);
      const byRow = tops.map((top) => buttons.filter(({ box }) => Math.round(box.top) === top).map(({ text }) => text));
      return { byRow, inside, whole: buttons.every(({ whole }) => whole) };
    });
    expect(layout).toEqual({ byRow: rows[index], inside: true, whole: true });
  }
});

test("while the page has no focus of its own the watch waits, and acts once it has it again", async () => {
  const page = await open("/?mock=installed");
  await button(page, "Play").focus();
  await page.evaluate(() => {
    document.hasFocus = () => false;
    (document.activeElement as HTMLElement).blur();
    document.body.append(document.createElement("div"));
  });
  await page.evaluate(() => new Promise((settled) => setTimeout(settled, 100)));
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
  await page.evaluate(() => {
    document.hasFocus = () => true;
    window.dispatchEvent(new FocusEvent("focus"));
  });
  await waitForFocus(page, "Play");
});
