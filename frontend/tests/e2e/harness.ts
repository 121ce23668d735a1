import type { Browser, BrowserContextOptions, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { launchChromium, watchProblems, type PageProblems } from "./browser";
import { serveDist, type StaticServer } from "./server";

export interface OpenOptions extends BrowserContextOptions {
  // Puts the page's timers under the test's control.
  clock?: boolean;
  // Runs in the page before its own scripts.
  before?: () => void;
}

// One server and one browser per test file; every page must come through without a script error or a
// refusal by the security policy.
export function pageHarness() {
  let server: StaticServer;
  let browser: Browser;
  let opened: { problems: PageProblems; close: () => Promise<void> } | undefined;

  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  afterEach(async () => {
    const problems = opened?.problems.errors ?? [];
    await opened?.close();
    opened = undefined;
    expect(problems).toEqual([]);
  });

  return async function open(address: string, { clock = false, before, ...options }: OpenOptions = {}): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1180, height: 740 }, ...options });
    const page = await context.newPage();
    const problems = await watchProblems(page);
    if (before) await page.addInitScript(before);
    if (clock) await page.clock.install();
    opened = { problems, close: () => context.close() };
    await page.goto(`${server.origin}${address}`);
    await page.locator(".titlebar-version").getByText(/^Launcher v\d/).waitFor();
    return page;
  };
}
