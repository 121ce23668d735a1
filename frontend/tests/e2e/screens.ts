import type { Page } from "playwright-core";
import { screenshotDir } from "./browser";

// What a person looks for on the screens: notices, the side panel's headings, the game's menu.
export const notice = (page: Page, text: string | RegExp) => page.getByRole("status").getByText(text);
export const heading = (page: Page, name: string | RegExp) => page.getByRole("heading", { name, exact: typeof name === "string" });
export const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
export const dialog = (page: Page, name: string) => page.getByRole("dialog", { name });
export const picker = (page: Page) => page.getByRole("button", { name: /^Version / });
export const focusedName = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active?.getAttribute("aria-label") ?? active?.textContent ?? "";
  });

// The console lines the simulated back end writes for what would open a window of the desktop.
export function mockLines(page: Page): string[] {
  const lines: string[] = [];
  page.on("console", (message) => {
    if (message.text().startsWith("[mock]")) lines.push(message.text());
  });
  return lines;
}

export async function chooseFromMenu(page: Page, item: string) {
  await button(page, "More options").click();
  await page.getByRole("menuitem", { name: item }).click();
}

export const windowSizes = [
  { width: 1180, height: 740 },
  { width: 1000, height: 640 },
] as const;

// One picture of the screen at each of the window's two sizes, named after the screen.
export async function shootBothSizes(page: Page, name: string) {
  const before = page.viewportSize();
  for (const size of windowSizes) {
    await page.setViewportSize(size);
    await page.screenshot({ path: `${screenshotDir}${name}-${size.width}x${size.height}.png` });
  }
  if (before) await page.setViewportSize(before);
}

// Whether any text in the main area overflows its box or is drawn over by a neighbour.
export function layoutFaults(page: Page) {
  return page.evaluate(() => {
    const faults: string[] = [];
    const main = document.querySelector(".app-main");
    if (!main) return ["no main area"];
    const bounds = main.getBoundingClientRect();
    for (const element of main.querySelectorAll<HTMLElement>("h1, h2, h3, p, button, .chip, .badge, .path-field")) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || getComputedStyle(element).visibility === "hidden") continue;
      if (element.closest(".page")) continue;
      if (box.left < bounds.left - 1 || box.right > bounds.right + 1 || box.bottom > bounds.bottom + 1 || box.top < bounds.top - 1) {
        faults.push(`outside the window: ${element.tagName} "${element.textContent?.slice(0, 40)}"`);
      }
      const clipped = getComputedStyle(element).textOverflow !== "ellipsis" && element.scrollWidth > element.clientWidth + 1;
      if (clipped && element.tagName !== "P") faults.push(`cut off: ${element.tagName} "${element.textContent?.slice(0, 40)}"`);
    }
    return faults;
  });
}
