import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { launchChromium, screenshotDir, watchProblems, type PageProblems } from "./browser";
import { serveDist, type StaticServer } from "./server";

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Opened {
  context: BrowserContext;
  page: Page;
  problems: PageProblems;
}

async function open(address: string, size = { width: 1180, height: 740 }): Promise<Opened> {
  const context = await browser.newContext({ viewport: size });
  const page = await context.newPage();
  const problems = await watchProblems(page);
  await page.goto(`${server.origin}${address}`);
  await page.getByText("Launcher v0.1.0").waitFor();
  return { context, page, problems };
}

const currentGame = (page: Page) => page.locator('nav[aria-label="Games"] [aria-current="page"]');

describe("shell", () => {
  test("title bar, sidebar and the simulated back end at the first size", async () => {
    const { context, page, problems } = await open("/?mock=installed");
    expect(await page.locator("html").getAttribute("data-backend")).toBe("mock");
    await expect(page.getByRole("img", { name: "Kestrun" }).first().isVisible()).resolves.toBe(true);
    for (const name of ["Minimize", "Maximize", "Close"]) {
      expect(await page.getByRole("button", { name, exact: true }).count()).toBe(1);
    }
    const games = page.locator('nav[aria-label="Games"] .sidebar-game');
    expect(await games.evaluateAll((buttons) => buttons.map((b) => b.getAttribute("title")))).toEqual([
      "Nimbus Raiders",
      "Iron Tide",
      "Glass Harbor — coming later",
      "Last Orbit — coming later",
    ]);
    expect(await currentGame(page).getAttribute("title")).toBe("Nimbus Raiders");
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.fonts.check('16px "Russo One"'))).toBe(true);
    await page.screenshot({ path: `${screenshotDir}shell-1180x740.png` });
    expect(problems.errors).toEqual([]);
    await context.close();
  });
});
