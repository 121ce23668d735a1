import { keyOf } from "./focus";

// The keys that press the focused control.
const pressKeys = new Set(["Enter", " "]);

// A key held down goes on repeating after its first press has done its work, and the page may by then have moved
// the focus (the next row's button, a dialog's confirm button). A repeat that arrives at a control which took the
// focus after the key went down never presses it; only a fresh press does. A repeat of a key whose first press
// the page never saw (it went down in another window) is held back too. Arrow keys still repeat as they walk.
export function refuseHeldKeys(): () => void {
  let focusMoves = 0;
  // For each press key held down now: how many times the focus had moved when it went down.
  const downAt = new Map<string, number>();
  const moved = () => {
    focusMoves++;
  };
  const keyDown = (event: KeyboardEvent) => {
    const key = keyOf(event);
    if (!pressKeys.has(key)) return;
    if (!event.repeat) downAt.set(key, focusMoves);
    else if (downAt.get(key) !== focusMoves) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const keyUp = (event: KeyboardEvent) => downAt.delete(keyOf(event));
  document.addEventListener("focusin", moved, true);
  window.addEventListener("keydown", keyDown, true);
  window.addEventListener("keyup", keyUp, true);
  return () => {
    document.removeEventListener("focusin", moved, true);
    window.removeEventListener("keydown", keyDown, true);
    window.removeEventListener("keyup", keyUp, true);
  };
}
