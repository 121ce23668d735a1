import type { Locator, Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog, focusedName, heading, notice, picker, windowSizes } from "./screens";

const open = pageHarness();

const releaseRow = (page: Page, version: string) => page.getByRole("row").filter({ hasText: version });
const devRow = (page: Page, name: string) => page.getByRole("listitem", { name, exact: true });

// The release or build whose row holds the focus, by its version or name.
const focusedRow = (page: Page) =>
  page.evaluate(() => {
    const row = document.activeElement?.closest("tr, li");
    return row?.getAttribute("aria-label") ?? row?.querySelector("td")?.textContent?.trim() ?? null;
  });

// A press of Enter on the control, as a person who has tabbed to it.
async function pressEnter(target: Locator) {
  await target.focus();
  await target.page().keyboard.press("Enter");
}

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

// The focus paths hold at the screen's size (the window maximised) and at the smallest window.
const focusSizes = [
  { width: 1280, height: 800 },
  { width: 1000, height: 640 },
];

describe.each(focusSizes)("at $width×$height", (viewport) => {
  const openAt = (address: string) => open(address, { viewport });
  const official = "#/settings/versions/official/nr1";

  test("after a game Play has the focus again", async () => {
    const page = await openAt("/?mock=installed&runtime=0");
    await pressEnter(button(page, "Play"));
    await notice(page, "Starting Nimbus Raiders v0.1.0-dev…").waitFor();
    await waitForFocus(page, "Play");
  });

  test("after a switch of builds by key the picker has the focus again", async () => {
    const page = await openAt("/?mock=installed");
    await picker(page).getByText("Update").waitFor();
    await pressEnter(picker(page));
    await waitForFocus(page, "Dev 0.1.0-devLocal build");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await notice(page, "Nimbus Raiders now runs Dev 0.1.0.").waitFor();
    await page.waitForFunction(() => document.activeElement?.matches(".picker-button"));
  });

  describe("Set active on an installed release", () => {
    test.each([
      ["by key", (page: Page) => page.keyboard.press("Enter")],
      ["by the pointer", (page: Page) => releaseRow(page, "v0.1.0").getByRole("button", { name: "Set active" }).click()],
    ])("%s hands the focus to the next release's Set active, and a held Enter deletes nothing", async (_, setActive) => {
      const page = await openAt(`/?mock=installed${official}`);
      const installed = releaseRow(page, "v0.1.0");
      await installed.getByRole("button", { name: "Set active" }).focus();
      await setActive(page);
      await notice(page, "Active version changed.").waitFor();
      await installed.getByText("Active", { exact: true }).waitFor();
      await waitForFocus(page, "Set active");
      expect(await focusedRow(page)).toBe("v0.0.9");
      await holdEnter(page, 8);
      expect(await dialog(page, "Delete Kestrun v0.1.0?").count()).toBe(0);
      await installed.getByRole("button", { name: "Delete this installed build" }).waitFor();
      expect(await notice(page, /^Deleted/).count()).toBe(0);
    });

    // The keyboard goes on repeating the Enter that pressed Set active while the watch hands the focus on.
    test("Enter held from Set active never presses the control the focus is handed to", async () => {
      const page = await openAt(`/?mock=installed${official}`);
      const next = releaseRow(page, "v0.0.9").getByRole("button", { name: "Set active" });
      await next.evaluate((button) => button.addEventListener("focus", () => Object.assign(window, { handedOn: true })));
      const handedOn = () => page.evaluate(() => "handedOn" in window);
      await releaseRow(page, "v0.1.0").getByRole("button", { name: "Set active" }).focus();
      await page.keyboard.down("Enter");
      for (let repeat = 0; !(await handedOn()); repeat++) {
        expect(repeat).toBeLessThan(1000);
        await page.keyboard.down("Enter");
        await page.waitForTimeout(20);
      }
      for (let repeat = 0; repeat < 10; repeat++) await page.keyboard.down("Enter");
      await page.keyboard.up("Enter");
      expect(await next.count()).toBe(1);
      expect(await next.isEnabled()).toBe(true);
      await releaseRow(page, "v0.1.0").getByText("Active", { exact: true }).waitFor();
      expect(await notice(page, "Active version changed.").count()).toBe(1);
    });

    test("on the last release, with the release feed open, hands the focus to the chosen tab, not to the feed", async () => {
      const page = await openAt(`/?mock=installed${official}`);
      await page.getByText("Release feed", { exact: true }).click();
      await page.getByRole("textbox", { name: "Owner" }).waitFor();
      const last = releaseRow(page, "v0.0.9");
      await pressEnter(last.getByRole("button", { name: "Set active" }));
      await last.getByText("Active", { exact: true }).waitFor();
      await waitForFocus(page, "Official");
      expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-selected"))).toBe("true");
    });
  });

  // The release without a download for this system leaves only its disabled download icon in the row.
  test.each([
    ["v0.1.0", "Download and install kestrun-macos-arm64.zip", "v0.1.0"],
    ["v0.0.9", "Official", null],
  ])("Delete %s: a held Enter never confirms, a fresh press does, and %s takes the focus", async (version, name, row) => {
    const page = await openAt(`/?mock=installed${official}`);
    const doomed = releaseRow(page, version);
    await doomed.getByRole("button", { name: "Delete this installed build" }).focus();
    await holdEnter(page, 8);
    await dialog(page, `Delete Kestrun ${version}?`).waitFor();
    expect(await focusedName(page)).toBe("Delete");
    expect(await notice(page, /^Deleted/).count()).toBe(0);
    await page.keyboard.press("Enter");
    await notice(page, `Deleted Kestrun ${version}.`).waitFor();
    await doomed.getByRole("button", { name: /^Download and install|^No download/ }).waitFor();
    await waitForFocus(page, name);
    expect(await focusedRow(page)).toBe(row);
  });

  test("a confirmation closed by Escape gives the focus back to the control that opened it", async () => {
    const page = await openAt(`/?mock=installed${official}`);
    await pressEnter(releaseRow(page, "v0.1.0").getByRole("button", { name: "Delete this installed build" }));
    const confirm = dialog(page, "Delete Kestrun v0.1.0?");
    await confirm.waitFor();
    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    await waitForFocus(page, "Delete this installed build");
    expect(await focusedRow(page)).toBe("v0.1.0");
  });

  // The row after Kestrun 0.1.0-dev is a build whose runtime is gone: its Set active is disabled for good.
  test.each([
    ["Kestrun 0.1.0-dev", "Kestrun 0.2.0-dev"],
    ["Kestrun 0.2.0-dev", "Unknown build"],
  ])("Remove from list on %s hands the focus to a working control of %s, never to its remove", async (removed, next) => {
    const page = await openAt("/?mock=installed#/settings/versions/development/nr1");
    const rows = page.getByRole("list", { name: "Development builds" }).getByRole("listitem");
    await page.getByText("No kestrun-manifest.json in /Users/you/Downloads/kestrun-old").waitFor();
    const names = await rows.evaluateAll((items) => items.map((item) => item.getAttribute("aria-label")));
    expect(names).toEqual(["Kestrun 0.1.0", "Kestrun 0.1.0-dev", "Kestrun 0.2.0-dev", "Unknown build"]);
    expect(await devRow(page, "Kestrun 0.2.0-dev").getByRole("button", { name: "Set active" }).isDisabled()).toBe(true);
    await pressEnter(devRow(page, removed).getByRole("button", { name: "Remove from list (files stay)" }));
    await devRow(page, removed).waitFor({ state: "detached" });
    await waitForFocus(page, "Check again");
    expect(await focusedRow(page)).toBe(next);
    expect(await page.evaluate(() => document.activeElement?.matches(":disabled"))).toBe(false);
  });

  describe("a screen that opens", () => {
    test("Open Version Management puts the focus on the chosen tab of the screen it opens", async () => {
      const page = await openAt("/?mock=no-version");
      await pressEnter(button(page, "Open Version Management"));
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
      const page = await openAt("/?mock=installed");
      await picker(page).getByText("Update").waitFor();
      await pressEnter(picker(page));
      await page.getByRole("menu", { name: "Versions" }).waitFor();
      await choose(page);
      await heading(page, "Settings").waitFor();
      await waitForFocus(page, "Version Management");
    });
  });
});

test("Choose another folder and Export hand the focus straight to the export's Cancel", async () => {
  const page = await open("/?mock=installed&export=fail31");
  await chooseFromMenu(page, "Export assets…");
  await dialog(page, "Export assets").getByRole("button", { name: "Export" }).click();
  await pressEnter(button(page, "Choose another folder"));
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
