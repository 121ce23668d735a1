import { useEffect, useRef, type RefObject } from "react";

const focusable = 'button:not(:disabled), [href], input:not(:disabled), select, textarea, [tabindex]:not([tabindex="-1"])';

// The key's name as the page's handlers compare it. WebKitGTK names Shift+Tab "Unidentified" (it comes as
// ISO_Left_Tab); its code is still "Tab", and for the keys the page handles the code is the name.
export function keyOf(event: { key: string; code: string }): string {
  return event.key === "Unidentified" ? event.code : event.key;
}

// Keeps Tab inside a modal box, closes it on Escape and gives focus back to where it came from.
export function useFocusTrap(box: RefObject<HTMLElement | null>, onEscape: () => void) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const before = document.activeElement;
    const onKey = (event: KeyboardEvent) => {
      const key = keyOf(event);
      if (key === "Escape") {
        event.preventDefault();
        escape.current();
        return;
      }
      if (key !== "Tab" || !box.current) return;
      const items = [...box.current.querySelectorAll<HTMLElement>(focusable)];
      const first = items[0];
      const last = items[items.length - 1];
      if (!first || !last) return;
      const inside = box.current.contains(document.activeElement);
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, [box]);
}

// Up and down walk a menu's enabled items, as in any menu, going round at either end.
export function walkMenu(event: { key: string; code: string; preventDefault(): void }, menu: HTMLElement | null) {
  const key = keyOf(event);
  if (key !== "ArrowDown" && key !== "ArrowUp") return;
  event.preventDefault();
  const items = [...(menu?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  const step = key === "ArrowDown" ? 1 : -1;
  items[(at + step + items.length) % items.length]?.focus();
}

// Whether the focus has fallen to the page: no control holds it.
function focusLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// When the control that held the focus goes away with its panel, the focus would fall back to the page's start;
// it goes on to the first working button of the panel shown now (as soon as it has one). Nothing else moves it:
// a press on the panel's plain text leaves the focus on the page, and the control that had it is still there.
// The box is the panel's place on the screen, whichever panel fills it.
export function useFocusStaysInPanel<T extends HTMLElement>(): RefObject<T | null> {
  const box = useRef<T>(null);
  const holder = useRef<Element | null>(null);
  useEffect(() => {
    const follow = (event: Event) => {
      holder.current = box.current?.contains(event.target as Node) ? (event.target as Element) : null;
    };
    // A press hands the focus to what it lands on, or to nothing: either way no control of the panel holds it.
    const press = () => {
      holder.current = null;
    };
    document.addEventListener("focusin", follow);
    document.addEventListener("mousedown", press, true);
    return () => {
      document.removeEventListener("focusin", follow);
      document.removeEventListener("mousedown", press, true);
    };
  }, []);
  useEffect(() => {
    if (focusLost() && holder.current !== null && !holder.current.isConnected)
      box.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
  });
  return box;
}

// The control that lost the focus by being disabled, until anything takes the focus: one watch for the whole
// page, however many buttons may take the focus back.
let droppedBy: Element | null = null;
let watchingDrops = false;

function watchDroppedFocus() {
  if (watchingDrops) return;
  watchingDrops = true;
  document.addEventListener("focusin", () => {
    droppedBy = null;
  });
  document.addEventListener("focusout", (event) => {
    if (event.target instanceof Element && event.target.matches(":disabled")) droppedBy = event.target;
  });
}

// A button that is disabled while it works drops the focus to the page. It takes the focus back once it works
// again, unless something else has taken it meanwhile. The flag is whether the button is disabled now.
export function useFocusComesBack<T extends HTMLElement>(disabled: boolean): RefObject<T | null> {
  const button = useRef<T>(null);
  useEffect(watchDroppedFocus, []);
  useEffect(() => {
    if (disabled || button.current === null || droppedBy !== button.current) return;
    droppedBy = null;
    if (focusLost()) button.current.focus();
  }, [disabled]);
  return button;
}

// The pointer chooses in a menu as the arrow keys do: the item under it takes the focus, so that only one item
// looks chosen and Enter runs that one.
export function pointMenu(event: { target: EventTarget }) {
  const item = event.target instanceof Element ? event.target.closest<HTMLButtonElement>('[role="menuitem"]') : null;
  item?.focus();
}
