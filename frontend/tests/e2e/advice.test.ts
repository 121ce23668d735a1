import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { pageHarness } from "./harness";
import { button, chooseFromMenu, dialog, heading, mockLines, notice, shootBothSizes } from "./screens";

const open = pageHarness();

const panelButtons = (page: Page) =>
  page.locator(".panel-buttons").first().getByRole("button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label") ?? b.textContent));


describe("error advice", () => {
  test("an unsupported disc explains itself, keeps the details folded and goes back by Back", async () => {
    const page = await open("/?mock=error21");
    await heading(page, "This copy isn't supported yet — only the US release (VQXA-40117) for now.").waitFor();
    expect(await page.getByText("Error 21", { exact: true }).isVisible()).toBe(true);
    expect(await page.locator(".error-disc").textContent()).toBe("VQXE-60304 · PAL v1.00");
    expect(await page.getByText("Your disc is VQXE-60304 (PAL v1.00). Other regions and releases need their own support work.").isVisible()).toBe(true);
    const details = page.getByText("Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet");
    expect(await details.isVisible()).toBe(false);
    await page.getByText("Details", { exact: true }).click();
    expect(await details.isVisible()).toBe(true);
    expect(await panelButtons(page)).toEqual(["Back", "Choose another ISO"]);
    await shootBothSizes(page, "error-disc");
    await button(page, "Back").click();
    await button(page, "Install via ISO").waitFor();
  });

  test("Choose another ISO starts the next install at once", async () => {
    const page = await open("/?mock=error20");
    await page.getByText("This disc identifies as WLQB-77710. Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.").waitFor();
    await button(page, "Choose another ISO").click();
    await heading(page, "Installing").waitFor();
  });

  test("a copy that runs out of space on a fresh install offers Try again", async () => {
    const page = await open("/?iso=err31.iso");
    await button(page, "Install via ISO").click();
    await heading(page, "There isn't enough disk space.").waitFor();
    expect(await panelButtons(page)).toEqual(["Back", "Try again"]);
  });

  test.each([
    ["101", "Game exit 101", "Kestrun crashed.", ["Dismiss", "Open logs"]],
    ["4", "Game exit 4", "The game data doesn't match this Kestrun version.", ["Dismiss", "Open logs", "Re-extract"]],
    ["2", "Game exit 2", "Kestrun couldn't start.", ["Dismiss", "Open logs"]],
  ])("a game that exits with %s shows its advice and the log", async (code, line, title, buttons) => {
    const page = await open(`/?mock=installed&runtime=${code}`);
    const shown = mockLines(page);
    await button(page, "Play").click();
    await heading(page, title).waitFor();
    expect(await page.getByText(line, { exact: true }).isVisible()).toBe(true);
    expect(await panelButtons(page)).toEqual(buttons);
    await button(page, "Open logs").click();
    expect(shown).toEqual(["[mock] reveal log /Users/you/Library/Application Support/kestrun/logs/nr1-1790000000.log"]);
    if (code === "4") await shootBothSizes(page, "error-launch");
    await button(page, "Dismiss").click();
    await button(page, "Play").waitFor();
  });

  test("a failed verification offers a re-extraction through its confirmation", async () => {
    const page = await open("/?mock=installed&verify=fail");
    await chooseFromMenu(page, "Verify files");
    await heading(page, "Some game files don't match.").waitFor();
    expect(await page.getByText("Error 40", { exact: true }).isVisible()).toBe(true);
    await button(page, "Re-extract").click();
    await dialog(page, "Re-extract from your disc image?").waitFor();
  });
});

describe("export", () => {
  test("through the dialog, with a folder of its own and fewer kinds, to its result panel", async () => {
    const page = await open("/?mock=installed");
    const shown = mockLines(page);
    await chooseFromMenu(page, "Export assets…");
    const exportDialog = dialog(page, "Export assets");
    const folder = exportDialog.getByLabel("Export folder");
    expect(await folder.textContent()).toBe("/Users/you/Library/Application Support/kestrun/games/nr1/data/exports");
    const kinds = exportDialog.getByRole("switch");
    expect(await kinds.evaluateAll((switches) => switches.map((s) => (s as HTMLInputElement).checked))).toEqual([true, true, true, true, true, true]);
    expect(await exportDialog.getByRole("switch", { name: "Audio — WAV sound effects, music and speech (the biggest part)" }).isChecked()).toBe(true);
    await shootBothSizes(page, "dialog-export");
    await exportDialog.getByRole("button", { name: "Choose folder…" }).click();
    await folder.getByText("/Users/you/Desktop/kestrun-nr1-exports").waitFor();
    // A kind is switched off from the keyboard, as a checkbox would be.
    await exportDialog.getByRole("switch", { name: /^Audio/ }).focus();
    await page.keyboard.press("Space");
    expect(await exportDialog.getByRole("switch", { name: /^Audio/ }).isChecked()).toBe(false);
    await exportDialog.getByRole("button", { name: "Export" }).click();
    await heading(page, "Exporting assets").waitFor();
    expect(await page.getByText("Convert to PNG, WAV, glTF and JSON").isVisible()).toBe(true);
    await heading(page, "Assets exported").waitFor();
    expect(await page.locator(".export-panel code").textContent()).toBe("/Users/you/Desktop/kestrun-nr1-exports");
    await shootBothSizes(page, "export-done");
    await button(page, "Open folder").click();
    expect(shown).toEqual(["[mock] open folder export:nr1"]);
    await button(page, "Dismiss").click();
    await button(page, "Play").waitFor();
  });

  test("with no kind chosen the dialog stays and says why", async () => {
    const page = await open("/?mock=installed");
    await chooseFromMenu(page, "Export assets…");
    const exportDialog = dialog(page, "Export assets");
    for (const kind of ["Textures", "Audio", "Models", "Levels", "Collision", "Text"]) {
      await exportDialog.getByText(kind, { exact: true }).click();
    }
    expect(await exportDialog.getByRole("switch", { checked: true }).count()).toBe(0);
    await exportDialog.getByRole("button", { name: "Export" }).click();
    await notice(page, "Choose at least one kind of asset to export.").waitFor();
    expect(await exportDialog.isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await exportDialog.waitFor({ state: "detached" });
    expect(await button(page, "Play").isVisible()).toBe(true);
  });

  test("a failed export explains the cause and opens the dialog again", async () => {
    const page = await open("/?mock=installed&export=fail31");
    const shown = mockLines(page);
    await chooseFromMenu(page, "Export assets…");
    await dialog(page, "Export assets").getByRole("button", { name: "Export" }).click();
    await heading(page, "There isn't enough disk space for the export.").waitFor();
    expect(await page.getByText("Export error 31", { exact: true }).isVisible()).toBe(true);
    expect(await panelButtons(page)).toEqual(["Dismiss", "Open logs", "Choose another folder"]);
    await button(page, "Open logs").click();
    expect(shown).toEqual(["[mock] open folder logs"]);
    await button(page, "Choose another folder").click();
    await dialog(page, "Export assets").waitFor();
  });
});
