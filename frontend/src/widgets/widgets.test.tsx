import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { games } from "../state/games";
import { Backdrop } from "./Backdrop";
import { starAt, stars } from "./BackdropScene";
import { ConfirmDialog } from "./ConfirmDialog";
import { keyOf } from "./focus";
import { refuseHeldKeys } from "./heldKeys";
import { OptionsMenu } from "./OptionsMenu";
import { ProgressBar } from "./ProgressBar";

describe("ProgressBar", () => {
  test.each([
    [1.2, "100%", "100"],
    [-0.5, "0%", "0"],
    [0.494, "49.4%", "49"],
    [Number.NaN, "0%", "0"],
  ])("value %s fills %s and announces %s", (value, width, announced) => {
    render(<ProgressBar value={value} label="Progress" />);
    const bar = screen.getByRole("progressbar", { name: "Progress" });
    expect(bar.getAttribute("aria-valuenow")).toBe(announced);
    expect((bar.querySelector(".progress-fill") as HTMLElement).style.width).toBe(width);
  });

  test("an indeterminate bar announces no value", () => {
    render(<ProgressBar value={0.7} indeterminate label="Progress" />);
    const bar = screen.getByRole("progressbar");
    expect(bar.hasAttribute("aria-valuenow")).toBe(false);
    expect(bar.classList.contains("progress-indeterminate")).toBe(true);
  });
});

describe("Backdrop", () => {
  test("the drawn sky is the same at every visit and stays in its bounds", () => {
    expect(stars).toHaveLength(90);
    expect(starAt(7)).toEqual(stars[7]);
    for (const star of stars) {
      expect(star.x).toBeGreaterThanOrEqual(0);
      expect(star.x).toBeLessThan(100);
      expect(star.y).toBeLessThan(70);
      expect(star.r).toBeGreaterThanOrEqual(0.048);
      expect(star.r).toBeLessThanOrEqual(0.216);
      expect(star.opacity).toBeGreaterThanOrEqual(0.25);
      expect(star.opacity).toBeLessThanOrEqual(0.85);
    }
  });

  test("a picture that fails to load gives way to the drawn scene", () => {
    const game = games[0]!;
    const { container } = render(<Backdrop game={game} mode="grey" />);
    const picture = container.querySelector("img.backdrop-art")!;
    expect(picture.getAttribute("src")).toBe(game.bg);
    fireEvent.error(picture);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelectorAll(".scene-sky circle")).toHaveLength(90);
    expect(container.querySelector(".backdrop")?.classList.contains("backdrop-grey")).toBe(true);
  });

  test("a game without a picture shows the scene in its colour", () => {
    const { container } = render(<Backdrop game={{ ...games[3]!, bg: null }} mode="blur" />);
    expect(container.querySelector(".scene-planet stop")?.getAttribute("stop-color")).toBe("#e8433a");
  });
});

// WebKitGTK sends Shift+Tab as ISO_Left_Tab, a key it cannot name; its code stays that of Tab.
const webkitShiftTab = { key: "Unidentified", code: "Tab", keyCode: 9, shiftKey: true };

test.each([
  [{ key: "Tab", code: "Tab" }, "Tab"],
  [webkitShiftTab, "Tab"],
  [{ key: "Escape", code: "Escape" }, "Escape"],
  [{ key: "ArrowDown", code: "ArrowDown" }, "ArrowDown"],
  [{ key: "Unidentified", code: "ArrowUp" }, "ArrowUp"],
  // A named key keeps its name whatever the layout puts under it.
  [{ key: "q", code: "KeyA" }, "q"],
])("keyOf %o is %s", (event, name) => {
  expect(keyOf(event)).toBe(name);
});

describe("ConfirmDialog", () => {
  const open = () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(
      <ConfirmDialog title="Uninstall game data?" confirmLabel="Uninstall" danger onConfirm={onConfirm} onClose={onClose}>
        <p>This deletes the data.</p>
      </ConfirmDialog>,
    );
    return { onConfirm, onClose, dialog: screen.getByRole("dialog", { name: "Uninstall game data?" }) };
  };

  test("the confirm button has the focus and Tab stays inside", () => {
    const { dialog } = open();
    const confirm = screen.getByRole("button", { name: "Uninstall" });
    expect(document.activeElement).toBe(confirm);
    expect(confirm.className).toContain("btn-danger");
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    expect(dialog.getAttribute("aria-modal")).toBe("true");
  });

  test("Shift+Tab as WebKitGTK sends it goes round inside too, also from outside", () => {
    open();
    const confirm = screen.getByRole("button", { name: "Uninstall" });
    screen.getByRole("button", { name: "Cancel" }).focus();
    fireEvent.keyDown(document, webkitShiftTab);
    expect(document.activeElement).toBe(confirm);
    confirm.blur();
    fireEvent.keyDown(document, webkitShiftTab);
    expect(document.activeElement).toBe(confirm);
  });

  test.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["a press on the scrim", () => fireEvent.mouseDown(document.querySelector(".dialog-scrim")!)],
  ])("%s closes without confirming", (_, act) => {
    const { onConfirm, onClose } = open();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  // A key's default action (the press of the focused button) is what a cancelled key event leaves out.
  test.each([
    ["Enter", false, false],
    [" ", false, false],
    ["Enter", true, true],
    [" ", true, true],
    ["a", true, false],
  ])("on the confirm button %j with repeat %s is held back: %s", (key, repeat, held) => {
    open();
    const press = new KeyboardEvent("keydown", { key, repeat, bubbles: true, cancelable: true });
    screen.getByRole("button", { name: "Uninstall" }).dispatchEvent(press);
    expect(press.defaultPrevented).toBe(held);
  });

  test("a press inside keeps it open and the confirm button confirms", () => {
    const { onConfirm, onClose, dialog } = open();
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Uninstall" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});

// Steps on two buttons A and B: "focus B" is the page moving the focus; "Enter on A" a fresh press, "Enter again
// on B" one of the keyboard's repeats, "Enter up" its release. Whether the last press is held back.
describe("a held key", () => {
  const keys: Record<string, string> = { Enter: "Enter", Space: " ", ArrowDown: "ArrowDown" };
  test.each([
    ["a fresh press", false, ["focus A", "Enter on A"]],
    ["a repeat where the key went down", false, ["focus A", "Enter on A", "Enter again on A"]],
    ["a repeat after the page moved the focus", true, ["focus A", "Enter on A", "focus B", "Enter again on B"]],
    ["Space the same way", true, ["focus A", "Space on A", "focus B", "Space again on B"]],
    ["a repeat of a press the page never saw", true, ["focus A", "Enter again on A"]],
    ["a fresh press after the release", false, ["focus A", "Enter on A", "focus B", "Enter up", "Enter on B"]],
    ["an arrow walking on", false, ["focus A", "ArrowDown on A", "focus B", "ArrowDown again on B"]],
  ])("%s: held back %s", (_, held, steps) => {
    const stop = refuseHeldKeys();
    render(
      <>
        <button type="button">A</button>
        <button type="button">B</button>
      </>,
    );
    const button = (name: string) => screen.getByRole("button", { name });
    let last: KeyboardEvent | null = null;
    for (const step of steps) {
      const words = step.split(" ");
      const key = keys[words[0]!]!;
      if (words[0] === "focus") button(words[1]!).focus();
      else if (words[1] === "up") window.dispatchEvent(new KeyboardEvent("keyup", { key }));
      else {
        last = new KeyboardEvent("keydown", { key, repeat: words[1] === "again", bubbles: true, cancelable: true });
        button(words.at(-1)!).dispatchEvent(last);
      }
    }
    stop();
    expect(last?.defaultPrevented).toBe(held);
  });
});

describe("OptionsMenu", () => {
  const open = () => {
    const verify = vi.fn();
    const uninstall = vi.fn();
    render(
      <div>
        <span>outside</span>
        <OptionsMenu
          label="More options"
          items={[
            { icon: "folder", label: "Open data folder", onSelect: vi.fn(), disabled: true },
            { icon: "check", label: "Verify files", onSelect: verify },
            { icon: "trash", label: "Uninstall data", onSelect: uninstall, danger: true },
          ]}
        />
      </div>,
    );
    const button = screen.getByRole("button", { name: "More options" });
    fireEvent.click(button);
    return { verify, uninstall, button };
  };

  test("it opens on the first usable item and moves with the arrow keys", () => {
    const { button } = open();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Verify files" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Uninstall data" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Verify files" }));
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "ArrowUp" });
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Uninstall data" }));
    expect(screen.getByRole("menuitem", { name: "Open data folder" })).toHaveProperty("disabled", true);
  });

  test("choosing an item closes the list and runs it", () => {
    const { verify, uninstall, button } = open();
    fireEvent.click(screen.getByRole("menuitem", { name: "Uninstall data" }));
    expect(uninstall).toHaveBeenCalledTimes(1);
    expect(verify).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  test.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["an unnamed Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside"))],
  ])("%s closes it without running anything", (_, act) => {
    const { verify, uninstall } = open();
    act();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(verify).not.toHaveBeenCalled();
    expect(uninstall).not.toHaveBeenCalled();
  });
});
