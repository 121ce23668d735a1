import { chromium, type Browser, type Page } from "playwright-core";

// Debian's Chromium, cut off from every network but the loopback test server.
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface PageProblems {
  errors: string[];
}

// Collects what would break the page inside the shell: script errors and refusals by the security policy.
export async function watchProblems(page: Page): Promise<PageProblems> {
  const problems: PageProblems = { errors: [] };
  page.on("pageerror", (error) => problems.errors.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.errors.push(`console: ${message.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`policy refused ${event.violatedDirective}: ${event.blockedURI}`),
    );
  });
  return problems;
}

export const screenshotDir = new URL("../../test-results/", import.meta.url).pathname;
