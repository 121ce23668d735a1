import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog } from "./screens";

const open = pageHarness();

const waitNote = "It installs once the game or job has finished.";
const moveNote = "Moving is available when nothing is running.";
const banner = (page: Page) => page.getByRole("region", { name: "Launcher update" });
const restart = (page: Page) => banner(page).getByRole("button", { name: "Restart to update" });

async function expectBusy(page: Page, busy: boolean) {
  expect(await banner(page).getByText(waitNote).count()).toBe(busy ? 1 : 0);
  expect(await restart(page).isDisabled()).toBe(busy);
}

// Every job the game screen starts, from the click that starts it.
const jobs: { kind: string; address: string; start: (page: Page) => Promise<void> }[] = [
  { kind: "an install", address: "/?update=1", start: (page) => button(page, "Install via ISO").click() },
  { kind: "a verification", address: "/?update=1&mock=installed", start: (page) => chooseFromMenu(page, "Verify files") },
  {
    kind: "an export",
    address: "/?update=1&mock=installed",
    start: async (page) => {
      await chooseFromMenu(page, "Export assets…");
      await dialog(page, "Export assets").getByRole("button", { name: "Export" }).click();
    },
  },
];

describe("something runs", () => {
  test.each(jobs)("$kind started from the page holds the update and the move until it ends", async ({ address, start }) => {
    const page = await open(address);
    await start(page);
    await banner(page).getByText(waitNote).waitFor();
    await expectBusy(page, true);

    await page.getByRole("button", { name: "Settings" }).click();
    const move = button(page, "Move…");
    await page.getByText(moveNote).waitFor();
    expect(await move.isDisabled()).toBe(true);

    await expect.poll(() => move.isEnabled(), { timeout: 15000 }).toBe(true);
    expect(await page.getByText(moveNote).count()).toBe(0);
    await expectBusy(page, false);
  });

  test("a game that the simulated back end starts as the page opens shows as running", async () => {
    const page = await open("/?mock=installed&autoplay=1&update=1", { clock: true });
    await button(page, "Running…").waitFor();
    expect(await button(page, "Running…").isDisabled()).toBe(true);
    expect(await page.locator(".status-chip").textContent()).toBe("Running");
    await expectBusy(page, true);
    await page.clock.runFor(4200);
    await button(page, "Play").waitFor();
    await expectBusy(page, false);
  });
});
