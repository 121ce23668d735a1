import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, dialog, focusedName, heading, notice, picker, shootBothSizes } from "./screens";

const open = pageHarness();

const versionList = (page: Page) => page.getByRole("menu", { name: "Versions" });
const row = (page: Page, name: string) => page.getByRole("listitem", { name, exact: true });
const releaseRow = (page: Page, version: string) => page.getByRole("row").filter({ hasText: version });

describe("version picker", () => {
  test("download and switch to the newest release, with its progress while it runs", async () => {
    const page = await open("/?mock=installed");
    await picker(page).getByText("Update", { exact: true }).waitFor();
    expect(await picker(page).textContent()).toBe("Dev 0.1.0-devUpdate");
    await picker(page).click();
    const list = versionList(page);
    expect(await list.getByRole("menuitem").evaluateAll((items) => items.map((item) => item.textContent))).toEqual([
      "v0.2.0New · download and switch",
      "v0.1.0",
      "v0.0.9",
      "Dev 0.1.0Local build",
      "Dev 0.1.0-devLocal build",
      "Manage versions…",
    ]);
    await shootBothSizes(page, "picker-open");
    await list.getByRole("menuitem", { name: /^v0\.2\.0/ }).click();
    await picker(page).getByText("Downloading… 0%").waitFor();
    expect(await picker(page).isDisabled()).toBe(true);
    await notice(page, "Installed v0.2.0. Nimbus Raiders now runs it.").waitFor();
    await picker(page).getByText("v0.2.0", { exact: true }).waitFor();
    expect(await picker(page).getByText("Update").count()).toBe(0);
    await picker(page).click();
    expect(await versionList(page).getByRole("menuitem", { name: /New · download/ }).count()).toBe(0);
  });

  test("the list opens on the current build; Escape and a press outside close it; the active build sends nothing", async () => {
    const page = await open("/?mock=installed");
    await picker(page).getByText("Update").waitFor();
    await picker(page).focus();
    await page.keyboard.press("Enter");
    expect(await focusedName(page)).toBe("Dev 0.1.0-devLocal build");
    await page.keyboard.press("ArrowUp");
    expect(await focusedName(page)).toBe("Dev 0.1.0Local build");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await focusedName(page)).toBe("Manage versions…");
    await page.keyboard.press("Escape");
    await versionList(page).waitFor({ state: "detached" });
    expect(await focusedName(page)).toMatch(/^Dev 0\.1\.0-dev/);
    await picker(page).click();
    await page.mouse.click(300, 300);
    await versionList(page).waitFor({ state: "detached" });
    await picker(page).click();
    await versionList(page).getByRole("menuitem", { name: "Dev 0.1.0-dev Local build" }).click();
    await versionList(page).waitFor({ state: "detached" });
    expect(await picker(page).textContent()).toBe("Dev 0.1.0-devUpdate");
    expect(await page.locator(".toast").count()).toBe(0);
  });

  test("choosing another build switches the game to it", async () => {
    const page = await open("/?mock=installed");
    await picker(page).click();
    await versionList(page).getByRole("menuitem", { name: "v0.1.0", exact: true }).click();
    await notice(page, "Nimbus Raiders now runs v0.1.0.").waitFor();
    await picker(page).getByText("v0.1.0", { exact: true }).waitFor();
  });

  test("Manage versions leads to the game's official list", async () => {
    const page = await open("/?mock=installed");
    await picker(page).click();
    await versionList(page).getByRole("menuitem", { name: "Manage versions…" }).click();
    await heading(page, "Settings").waitFor();
    expect(new URL(page.url()).hash).toBe("#/settings/versions/official/nr1");
  });
});

describe("official releases", () => {
  test("download, set active and delete a release", async () => {
    const page = await open("/?mock=installed#/settings/versions/official/nr1");
    const newest = releaseRow(page, "v0.2.0");
    await newest.waitFor();
    expect(await page.getByText("github.com/kestrun-builds/kestrun").isVisible()).toBe(true);
    expect(await page.getByRole("tab", { name: "Official" }).getAttribute("aria-selected")).toBe("true");
    expect(await page.getByRole("tab", { name: /^Mods/ }).isDisabled()).toBe(true);
    await shootBothSizes(page, "versions-official");
    await newest.getByRole("button", { name: "Download and install kestrun-macos-arm64.zip" }).click();
    await notice(page, "Installed Kestrun 0.2.0.").waitFor();
    await newest.getByRole("button", { name: "Set active" }).click();
    await notice(page, "Active version changed.").waitFor();
    await newest.getByText("Active", { exact: true }).waitFor();
    await newest.getByRole("button", { name: "Delete this installed build" }).click();
    const confirm = dialog(page, "Delete Kestrun v0.2.0?");
    expect(await confirm.getByText(/It is the active version, so you will need to pick another one before playing\./).isVisible()).toBe(true);
    await confirm.getByRole("button", { name: "Delete" }).click();
    await notice(page, "Deleted Kestrun v0.2.0.").waitFor();
    await newest.getByRole("button", { name: /^Download and install/ }).waitFor();
  });

  test("turning the feed off dims the list; turning it on loads it again", async () => {
    const page = await open("/?mock=installed#/settings/versions/official/nr1");
    await releaseRow(page, "v0.2.0").waitFor();
    await page.getByText("Release feed", { exact: true }).click();
    expect(await page.getByLabel("Owner").inputValue()).toBe("kestrun-builds");
    expect(await page.getByLabel("Repository").inputValue()).toBe("kestrun");
    const enabled = page.getByRole("switch", { name: "Enabled" });
    await enabled.focus();
    await page.keyboard.press("Space");
    await heading(page, "Official releases are turned off.").waitFor();
    expect(await enabled.isChecked()).toBe(false);
    expect(await button(page, "Refresh").isDisabled()).toBe(true);
    expect(await releaseRow(page, "v0.2.0").count()).toBe(0);
    await shootBothSizes(page, "versions-feed-off");
    await page.keyboard.press("Space");
    await releaseRow(page, "v0.2.0").waitFor();
    expect(await enabled.isChecked()).toBe(true);
  });

  test("a game whose feed has nothing shows the failure inside the list", async () => {
    const page = await open("/?mock=installed#/settings/versions/official/nr2");
    await page.getByRole("cell", { name: "kestrun-builds/kestrun2 has no public releases yet." }).waitFor();
    expect(await page.locator(".toast").count()).toBe(0);
  });

  test.each([["#/settings/versions/mods/nr1"], ["#/settings/versions"], ["#/settings/versions/official/nr9"]])(
    "%s shows the official list of the first game",
    async (route) => {
      const page = await open(`/?mock=installed${route}`);
      await releaseRow(page, "v0.2.0").waitFor();
      expect(await page.getByRole("tab", { name: "Nimbus Raiders" }).getAttribute("aria-selected")).toBe("true");
    },
  );
});

describe("development builds", () => {
  test("add a folder, check it, set it active and remove it again", async () => {
    const page = await open("/?mock=installed#/settings/versions/development/nr1");
    await row(page, "Kestrun 0.1.0").getByText("Runtime answered v0.1.0 · data format 1").waitFor();
    const unknown = row(page, "Unknown build");
    expect(await unknown.getByText("No kestrun-manifest.json in /Users/you/Downloads/kestrun-old").isVisible()).toBe(true);
    expect(await unknown.getByRole("button", { name: "Set active" }).count()).toBe(0);
    expect(await unknown.getByRole("button", { name: "Remove from list (files stay)" }).isVisible()).toBe(true);
    await shootBothSizes(page, "versions-development");

    await button(page, "Add build folder…").click();
    await notice(page, "Added Kestrun 0.1.0-dev.").waitFor();
    const added = page.getByRole("listitem").filter({ hasText: "/Users/you/Repos/kestrun/dist/dev" });
    await added.getByText("Runtime answered v0.1.0-dev · data format 1").waitFor();
    await added.getByRole("button", { name: "Check again" }).click();
    await added.getByText("Runtime answered v0.1.0-dev · data format 1").waitFor();
    await added.getByRole("button", { name: "Set active" }).click();
    await notice(page, "Active version changed.").waitFor();
    await added.getByText("Active", { exact: true }).waitFor();
    await added.getByRole("button", { name: "Remove from list (files stay)" }).click();
    await added.waitFor({ state: "detached" });
  });

  test("install from a zip, then delete the installed build after asking", async () => {
    const page = await open("/?mock=installed#/settings/versions/development/nr1");
    await row(page, "Kestrun 0.1.0").waitFor();
    await button(page, "Install from zip…").click();
    await button(page, "Installing…").waitFor();
    await notice(page, "Installed Kestrun 0.2.0. Set it active to use it.").waitFor();
    const installed = row(page, "Kestrun 0.2.0");
    expect(await installed.getByText("Installed", { exact: true }).isVisible()).toBe(true);
    await installed.getByRole("button", { name: "Delete this installed build" }).click();
    const confirm = dialog(page, "Delete Kestrun 0.2.0?");
    expect(await confirm.locator("code").textContent()).toBe("/Users/you/Library/Application Support/kestrun/versions/development/nr1-0.2.0");
    await confirm.getByRole("button", { name: "Delete" }).click();
    await notice(page, "Deleted Kestrun 0.2.0.").waitFor();
    await installed.waitFor({ state: "detached" });
  });

  test("a zip that is not a build is refused with the core's sentence", async () => {
    const page = await open("/?mock=installed&zip=bad.zip#/settings/versions/development/nr1");
    await button(page, "Install from zip…").click();
    await notice(page, "This archive is not a Kestrun build: there is no kestrun-manifest.json at its top level.").waitFor();
    expect(await button(page, "Install from zip…").isEnabled()).toBe(true);
  });

  test("without builds the list says how to start", async () => {
    const page = await open("/?mock=no-version#/settings/versions/development/nr1");
    await page.getByText("No development builds yet.").waitFor();
    expect(await page.getByText("in the launcher repo is a ready-made mock build for trying the whole flow.").isVisible()).toBe(true);
  });
});
