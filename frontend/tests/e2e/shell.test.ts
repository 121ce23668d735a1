import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { screenshotDir } from "./browser";
import { pageHarness } from "./harness";

const open = pageHarness();
const sidebar = (page: Page) => page.getByRole("navigation", { name: "Games" });
const currentGame = (page: Page) => sidebar(page).locator('.sidebar-game[aria-current="page"]');
const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

describe("shell", () => {
  test("title bar, sidebar and the simulated back end at the first window size", async () => {
    const page = await open("/?mock=installed");
    expect(await page.locator("html").getAttribute("data-backend")).toBe("mock");
    // Outside the desktop shell nothing fetches the native adapter, not even a preload.
    const fetched = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name));
    expect(fetched.some((name) => /\/assets\/mock-[\w-]{8}\.js$/.test(name))).toBe(true);
    expect(fetched.some((name) => /\/assets\/native-/.test(name))).toBe(false);
    expect(await page.locator(".titlebar-brand").getByRole("img", { name: "Kestrun" }).isVisible()).toBe(true);
    expect(await page.locator(".titlebar-version").textContent()).toBe("Launcher v0.1.0");
    for (const name of ["Minimize", "Maximize", "Close"]) {
      expect(await page.getByRole("button", { name, exact: true }).isVisible()).toBe(true);
    }
    expect(await sidebar(page).locator(".sidebar-game").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("title")))).toEqual([
      "Nimbus Raiders",
      "Iron Tide",
      "Glass Harbor — coming later",
      "Last Orbit — coming later",
    ]);
    expect(await sidebar(page).getByRole("img").evaluateAll((images) => images.map((i) => (i as HTMLImageElement).alt))).toEqual([
      "Nimbus Raiders",
      "Iron Tide",
      "Glass Harbor",
      "Last Orbit",
    ]);
    expect(await currentGame(page).getAttribute("title")).toBe("Nimbus Raiders");
    const loaded = await page.evaluate(() =>
      Promise.all(['15px "Exo 2"', 'italic 15px "Exo 2"', '15px "Russo One"'].map((font) => document.fonts.load(font))),
    );
    expect(loaded.map((faces) => faces.length)).toEqual([1, 1, 1]);
    expect(await box(page, ".titlebar")).toMatchObject({ height: 44 });
    expect(await box(page, ".sidebar")).toMatchObject({ width: 156 });
    expect(await box(page, ".sidebar-game")).toMatchObject({ height: 86 });
    await page.screenshot({ path: `${screenshotDir}shell-1180x740.png` });
  });

  test("the smallest window narrows the sidebar and lowers the game buttons", async () => {
    const page = await open("/?mock=installed#/game/nr2", { viewport: { width: 1000, height: 640 } });
    expect(await box(page, ".sidebar")).toMatchObject({ width: 128 });
    expect(await box(page, ".sidebar-game")).toMatchObject({ height: 68 });
    const settings = await box(page, '.sidebar-icon[aria-label="Settings"]');
    expect(settings.y + settings.height).toBeLessThanOrEqual(640);
    await page.screenshot({ path: `${screenshotDir}shell-1000x640.png` });
  });

  test("routes follow the sidebar and the address fragment", async () => {
    const page = await open("/");
    const shown = (name: string) => page.getByRole("main").getByRole("heading", { level: 1, name, exact: true });
    await sidebar(page).getByTitle("Iron Tide").click();
    expect(new URL(page.url()).hash).toBe("#/game/nr2");
    expect(await currentGame(page).getAttribute("title")).toBe("Iron Tide");
    await shown("Iron Tide").waitFor();
    await sidebar(page).getByTitle("Glass Harbor — coming later").click();
    await shown("Glass Harbor").waitFor();
    expect(await page.getByText("Coming later", { exact: true }).isVisible()).toBe(true);
    await page.evaluate(() => (window.location.hash = "#/game/nr9"));
    await page.getByText("Nimbus Raiders", { exact: true }).waitFor();
    expect(await currentGame(page).count()).toBe(0);
    await page.evaluate(() => (window.location.hash = "#game/nr2"));
    await page.locator('.sidebar-game[aria-current="page"][title="Iron Tide"]').waitFor();
    await page.getByRole("button", { name: "Settings" }).click();
    expect(new URL(page.url()).hash).toBe("#/settings/folders");
    expect(await page.getByRole("button", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
    expect(await currentGame(page).count()).toBe(0);
    await page.getByRole("button", { name: "Help" }).click();
    await shown("Help").waitFor();
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Settings");
  });

  test("a finished job shows its notice for a while, without motion when the system asks", async () => {
    const page = await open("/?mock=verifying", { clock: true, reducedMotion: "reduce" });
    await page.clock.runFor(47 * 400 + 1000);
    const notice = page.getByRole("status").getByText("All game files match.");
    await notice.waitFor();
    expect(await page.locator(".toast").getAttribute("class")).toContain("toast-ok");
    expect(await page.locator(".toast").evaluate((toast) => getComputedStyle(toast).animationDuration)).toBe("1e-05s");
    await page.screenshot({ path: `${screenshotDir}notice-1180x740.png` });
    await page.clock.runFor(4300);
    await notice.waitFor({ state: "detached" });
  });

  test("the update banner restarts into a page without the update", async () => {
    const page = await open("/?update=1");
    const banner = page.getByRole("region", { name: "Launcher update" });
    expect(await banner.textContent()).toBe("Launcher v0.3.0 is ready.Restart to update");
    await Promise.all([page.waitForEvent("load"), banner.getByRole("button", { name: "Restart to update" }).click()]);
    await page.locator(".titlebar-version").getByText("Launcher v0.1.0").waitFor();
    expect(new URL(page.url()).searchParams.has("update")).toBe(false);
    expect(await banner.count()).toBe(0);
  });

  test("while the game runs the update waits", async () => {
    const page = await open("/?update=1&mock=playing#/game/nr4", { viewport: { width: 1000, height: 640 } });
    const banner = page.getByRole("region", { name: "Launcher update" });
    await banner.getByText("It installs once the game or job has finished.").waitFor();
    expect(await banner.getByRole("button", { name: "Restart to update" }).isDisabled()).toBe(true);
    await page.screenshot({ path: `${screenshotDir}update-waits-1000x640.png` });
  });

  test("on a Mac the system's window buttons take the place of the page's", async () => {
    const page = await open("/", {
      userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36",
    });
    expect(await page.locator(".titlebar-dots i").count()).toBe(3);
    expect(await page.getByRole("button", { name: "Close", exact: true }).count()).toBe(0);
  });
});
