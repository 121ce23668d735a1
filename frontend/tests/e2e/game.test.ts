import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog, focusedName, heading, notice, picker, shootBothSizes } from "./screens";

const open = pageHarness();

const chip = (page: Page) => page.locator(".status-chip");
const progress = (page: Page) => page.getByRole("region", { name: /^(Installing|Verifying files|Exporting assets)$/ });

// Stops the page's clock where it stands, so that the simulated back end's timers move only when told.
// The page's clock runs on while the pause travels to it, and on a busy machine it can pass the moment
// asked for: aim a little further ahead each time.
async function pauseClock(page: Page) {
  for (let ahead = 1; ; ahead *= 10) {
    const moment = (await page.evaluate(() => Date.now())) + ahead;
    try {
      await page.clock.pauseAt(moment);
      return;
    } catch (error) {
      if (ahead >= 1000 || !String(error).includes("to the past")) throw error;
    }
  }
}

describe("game screen", () => {
  test("install via ISO from the chosen image through the progress panel to the ready row", async () => {
    const page = await open("/", { clock: true });
    await pauseClock(page);
    const install = button(page, "Install via ISO");
    await install.focus();
    await page.keyboard.press("Enter");
    await page.clock.runFor(160);

    // The image is chosen and the job has not said anything yet.
    const panel = progress(page);
    await panel.waitFor();
    expect(await panel.getByRole("heading").textContent()).toBe("Installing");
    expect(await panel.locator(".stage").evaluateAll((stages) => stages.map((s) => [s.textContent, s.className]))).toEqual([
      ["1Identify disc", "stage is-todo"],
      ["2Copy & check files", "stage is-todo"],
      ["3Prepare game data", "stage is-todo"],
    ]);
    expect(await panel.locator(".progress-percent").textContent()).toBe("0%");
    expect(await panel.getByText("Reading the disc…").isVisible()).toBe(true);
    expect(await panel.getByText("Starting…").isVisible()).toBe(true);
    expect(await panel.getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    expect(await button(page, "Cancel").isDisabled()).toBe(true);
    expect(await picker(page).isDisabled()).toBe(true);
    expect(await chip(page).textContent()).toBe("Not installed");

    // Identification: the disc shows up beside the heading.
    await page.clock.runFor(600);
    expect(await chip(page).textContent()).toBe("Installing");
    expect(await panel.getByText("VQXA-40117 · NTSC-U v1.00").isVisible()).toBe(true);

    // Half of the copy: 3 % for identifying plus 92 % of the copy stage.
    const amount = panel.locator(".progress-amount");
    await page.clock.runFor(2300);
    for (let step = 0; step < 5 && !(await amount.textContent())?.startsWith("2.00 GB"); step++) await page.clock.runFor(100);
    expect(await panel.locator(".progress-percent").textContent()).toBe("49%");
    expect(await amount.textContent()).toMatch(/^2\.00 GB of 4\.00 GB · about \d+s left$/);
    expect(await panel.locator(".stage").evaluateAll((stages) => stages.map((s) => s.className))).toEqual([
      "stage is-done",
      "stage is-active",
      "stage is-todo",
    ]);
    expect(await panel.locator(".progress-file").getAttribute("title")).toMatch(/^levels\/\d\d\/gameplay_ntsc\.bin$/);
    expect(await button(page, "Cancel").isEnabled()).toBe(true);
    await shootBothSizes(page, "game-installing");

    await page.clock.runFor(26 * 100 + 500);
    await notice(page, "Game data installed. Your disc image is no longer needed.").waitFor();
    await button(page, "Play").waitFor();
    expect(await chip(page).textContent()).toBe("Ready");
    expect(await page.locator(".game-install-line").textContent()).toBe("VQXA-40117 · 47 files · 4.00 GB");
  });

  test("the time left waits for the copy to gain ground", async () => {
    const page = await open("/?mock=extracting", { clock: true });
    const amount = progress(page).locator(".progress-amount");
    await amount.getByText(/ of /).waitFor();
    await pauseClock(page);
    expect(await amount.textContent()).not.toContain("left");
    await page.clock.runFor(2400);
    expect(await amount.textContent()).toMatch(/ · about \d+m \d\ds left$/);
  });

  test("Cancel ends the running install", async () => {
    const page = await open("/?mock=extracting");
    await button(page, "Cancel").click();
    await notice(page, "Installation cancelled.").waitFor();
    await button(page, "Install via ISO").waitFor();
  });

  test("play by keyboard: its notice, the running state and the way back", async () => {
    const page = await open("/?mock=installed", { clock: true });
    await picker(page).focus();
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("Play");
    await page.keyboard.press("Tab");
    expect(await focusedName(page)).toBe("More options");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await notice(page, "Starting Nimbus Raiders v0.1.0-dev…").waitFor();
    await button(page, "Running…").waitFor();
    expect(await button(page, "Running…").isDisabled()).toBe(true);
    expect(await chip(page).textContent()).toBe("Running");
    expect(await picker(page).isDisabled()).toBe(true);
    await page.clock.runFor(4200);
    await button(page, "Play").waitFor();
    expect(await chip(page).textContent()).toBe("Ready");
    expect(await page.locator(".error-panel").count()).toBe(0);
  });

  test("the menu by keyboard: Escape closes the confirmation and focus comes back, Enter uninstalls", async () => {
    const page = await open("/?mock=installed");
    const more = button(page, "More options");
    await more.focus();
    await page.keyboard.press("Enter");
    expect(await focusedName(page)).toBe("Open data folder");
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowDown");
    expect(await focusedName(page)).toBe("Uninstall data");
    await page.keyboard.press("Enter");
    const confirm = dialog(page, "Uninstall game data?");
    await confirm.waitFor();
    expect(await confirm.locator("code").textContent()).toBe("/Users/you/Library/Application Support/kestrun/games/nr1/data");
    expect(await focusedName(page)).toBe("Uninstall");
    await shootBothSizes(page, "dialog-uninstall");
    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    expect(await focusedName(page)).toBe("More options");
    await chooseFromMenu(page, "Uninstall data");
    await page.keyboard.press("Enter");
    await notice(page, "Game data removed.").waitFor();
    await button(page, "Install via ISO").waitFor();
    expect(await chip(page).textContent()).toBe("Not installed");
  });

  test("Verify files runs its job and reports the match", async () => {
    const page = await open("/?mock=installed");
    await chooseFromMenu(page, "Verify files");
    await heading(page, "Verifying files").waitFor();
    expect(await progress(page).getByText("Check every file").isVisible()).toBe(true);
    await notice(page, "All game files match.").waitFor();
    await button(page, "Play").waitFor();
  });

  test("Re-extract asks first, then starts an install over the existing data", async () => {
    const page = await open("/?mock=installed");
    await chooseFromMenu(page, "Re-extract from ISO");
    const confirm = dialog(page, "Re-extract from your disc image?");
    await confirm.getByText("The current data stays in place until the new extraction has finished and checked out.").waitFor();
    await confirm.getByRole("button", { name: "Choose ISO…" }).click();
    await heading(page, "Installing").waitFor();
    expect(await confirm.count()).toBe(0);
  });

  test("without a chosen build the screen leads to Version Management", async () => {
    const page = await open("/?mock=no-version");
    await heading(page, "Choose a version").waitFor();
    expect(await page.getByText("Pick a build in the Version list above, or download one under Version Management.").isVisible()).toBe(true);
    expect(await picker(page).textContent()).toContain("Choose a version");
    await button(page, "Open Version Management").click();
    await heading(page, "Settings").waitFor();
    expect(new URL(page.url()).hash).toBe("#/settings/versions/official/nr1");
  });

  test("stale data asks for a re-extraction at once", async () => {
    const page = await open("/?mock=stale");
    await heading(page, "Game data needs an update").waitFor();
    expect(await page.getByText(/^The installed data is format 1, but Kestrun v0\.1\.0-dev needs format 2\./).isVisible()).toBe(true);
    await button(page, "Re-extract via ISO").click();
    await heading(page, "Installing").waitFor();
  });

  test("a game for later shows its plate instead of the game screen", async () => {
    const page = await open("/#/game/nr4");
    await heading(page, "Last Orbit").waitFor();
    expect(await heading(page, "Nimbus: Last Orbit").isVisible()).toBe(true);
    expect(await page.getByText("Coming later", { exact: true }).isVisible()).toBe(true);
    expect(await page.getByText("Kestrun is rebuilding the first game from the ground up. Last Orbit support follows once Nimbus Raiders is complete.").isVisible()).toBe(true);
    await shootBothSizes(page, "coming-later");
  });
});
