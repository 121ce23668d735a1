import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";

const open = pageHarness();

// Stands in for the desktop shell's side of the bridge, which only the real window has: it records every
// message and answers as the shell does.
function fakeShell() {
  const calls: unknown[] = [];
  const snapshot = {
    launcher_version: "0.3.0",
    platform: "linux",
    data_root: "/home/you/.local/share/kestrun",
    default_data_root: "/home/you/.local/share/kestrun",
    settings: { schema: 2, active_versions: {}, feeds: {}, dev_versions: [], ntsc_only: false, minimize_while_playing: false },
    actives: {},
    playable: ["nr1", "nr2"],
    feeds: { nr1: null, nr2: null, nr3: null, nr4: null },
    job: null,
    game_running: null,
    launcher_update: { version: "0.4.0", notes: null },
  };
  Object.assign(window, {
    shellCalls: calls,
    webkit: {
      messageHandlers: {
        kestrun: {
          postMessage(message: { cmd?: string; host?: string }) {
            calls.push(message);
            if (message.host) return Promise.resolve(null);
            if (message.cmd === "get_snapshot") return Promise.resolve(snapshot);
            if (message.cmd === "install_launcher_update") {
              return Promise.reject(new Error("Close the game first, then restart to update."));
            }
            return Promise.reject(new Error(`Command ${message.cmd} not found`));
          },
        },
      },
    },
  });
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { shellCalls: unknown[] }).shellCalls);

describe("desktop bridge", () => {
  test("the page loads only the native adapter and asks the shell for the snapshot", async () => {
    const page = await open("/", { before: fakeShell });
    expect(await page.locator("html").getAttribute("data-backend")).toBe("native");
    expect(await page.locator(".titlebar-version").textContent()).toBe("Launcher v0.3.0");
    const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name));
    expect(loaded.some((name) => /\/assets\/native-[\w-]{8}\.js$/.test(name))).toBe(true);
    expect(loaded.some((name) => /\/assets\/mock-/.test(name))).toBe(false);
    expect((await calls(page))[0]).toEqual({ cmd: "get_snapshot", args: {} });
  });

  test("window buttons and the drag region reach the shell's window operations", async () => {
    const page = await open("/", { before: fakeShell });
    for (const name of ["Minimize", "Maximize", "Close"]) await page.getByRole("button", { name, exact: true }).click();
    const spacer = page.locator(".titlebar-spacer");
    await spacer.dispatchEvent("mousedown", { button: 0, detail: 1 });
    await spacer.dispatchEvent("mousedown", { button: 0, detail: 2 });
    await page.locator(".titlebar-version").dispatchEvent("mousedown", { button: 0, detail: 1 });
    await page.locator(".titlebar-version").dispatchEvent("mousedown", { button: 2, detail: 1 });
    await page.locator(".sidebar-game").first().dispatchEvent("mousedown", { button: 0, detail: 1 });
    const hostCalls = (await calls(page)).filter((call) => (call as { host?: string }).host);
    expect(hostCalls).toEqual([
      { host: "minimize" },
      { host: "toggle_maximize" },
      { host: "close" },
      { host: "start_drag" },
      { host: "toggle_maximize" },
      { host: "start_drag" },
    ]);
  });

  test("events from the shell reach the page and refusals come back as notices", async () => {
    const page = await open("/", { before: fakeShell });
    await page.evaluate(() =>
      window.__kestrun_event?.("extractor://finished", {
        job: 3,
        kind: "verify",
        game: "nr1",
        status: "ok",
        code: 0,
        message: "All files match.",
        elapsed_ms: 812,
      }),
    );
    await page.getByRole("status").getByText("All game files match.").waitFor();
    // The first snapshot, the one once the page listens, and the one after the job's end.
    expect((await calls(page)).filter((call) => (call as { cmd?: string }).cmd === "get_snapshot")).toHaveLength(3);
    const restart = page.getByRole("button", { name: "Restart to update" });
    await restart.click();
    await page.getByRole("status").getByText("Close the game first, then restart to update.").waitFor();
    expect(await page.locator(".toast-warn", { hasText: "Close the game first, then restart to update." }).count()).toBe(1);
    expect(await restart.isEnabled()).toBe(true);
  });

  test("a game status the shell cannot give still leaves the screen its panel", async () => {
    const page = await open("/", { before: fakeShell });
    await page.getByRole("status").getByText("Command game_status not found").waitFor();
    // No build is chosen in the shell's snapshot, so without a status the screen leads to one.
    await page.getByRole("heading", { name: "Choose a version" }).waitFor();
    expect(await page.getByRole("button", { name: "Open Version Management" }).isVisible()).toBe(true);
  });
});
