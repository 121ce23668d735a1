import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, heading, layoutFaults, shootBothSizes } from "./screens";

const open = pageHarness();

// Every sample state of the simulated back end opens on the game screen it stands for.
describe("simulated scenarios", () => {
  test.each([
    ["not-installed", "Not installed", "button", "Install via ISO"],
    ["no-version", "Not installed", "heading", "Choose a version"],
    ["installed", "Ready", "button", "Play"],
    ["stale", "Data outdated", "heading", "Game data needs an update"],
    ["playing", "Running", "button", "Running…"],
    ["verifying", "Verifying", "heading", "Verifying files"],
    ["exporting", "Exporting", "heading", "Exporting assets"],
    ["exported", "Ready", "heading", "Assets exported"],
    ["extracting", "Installing", "heading", "Installing"],
    ["error21", "Not installed", "heading", "This copy isn't supported yet — only the US release (VQXA-40117) for now."],
    ["error20", "Not installed", "heading", "This doesn't look like Nimbus Raiders."],
    ["sequel", "Not installed", "heading", "That's Nimbus Raiders 2 — not supported yet."],
  ] as const)("%s shows the chip %j and its panel", async (scenario, chip, role, name) => {
    const page = await open(`/?mock=${scenario}`);
    await page.getByRole(role, { name, exact: true }).waitFor();
    await page.locator(".status-chip").getByText(chip, { exact: true }).waitFor();
    expect(await heading(page, "Nimbus Raiders").isVisible()).toBe(true);
    await page.evaluate(() => document.fonts.ready);
    for (const size of [{ width: 1000, height: 640 }, { width: 1180, height: 740 }]) {
      await page.setViewportSize(size);
      expect(await layoutFaults(page)).toEqual([]);
    }
    await shootBothSizes(page, `game-${scenario}`);
  });

  test("the playing scenario disables the picker and every menu item but the data folder", async () => {
    const page = await open("/?mock=playing");
    await button(page, "Running…").waitFor();
    expect(await button(page, "Running…").isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: /^Version / }).isDisabled()).toBe(true);
    await button(page, "More options").click();
    const items = page.getByRole("menuitem");
    expect(await items.evaluateAll((list) => list.map((item) => [item.textContent, (item as HTMLButtonElement).disabled]))).toEqual([
      ["Open data folder", false],
      ["Verify files", true],
      ["Export assets…", true],
      ["Re-extract from ISO", true],
      ["Uninstall data", true],
    ]);
  });
});
