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

// The arrow keys of a row or a column of items move the focus to the next enabled one, going round at either end.
function walk(event: { key: string; code: string; preventDefault(): void }, items: HTMLElement[], back: string, on: string) {
  const key = keyOf(event);
  if (key !== back && key !== on) return;
  event.preventDefault();
  const at = items.indexOf(document.activeElement as HTMLElement);
  const step = key === on ? 1 : -1;
  items[(at + step + items.length) % items.length]?.focus();
}

// Up and down walk a menu's enabled items, as in any menu.
export function walkMenu(event: { key: string; code: string; preventDefault(): void }, menu: HTMLElement | null) {
  walk(event, [...(menu?.querySelectorAll<HTMLElement>("button:not(:disabled)") ?? [])], "ArrowUp", "ArrowDown");
}

// Left and right walk a row of tabs, as in any tab row; the tab is shown once it is chosen.
export function walkTabs(event: { key: string; code: string; preventDefault(): void; currentTarget: HTMLElement }) {
  const tabs = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]:not(:disabled)')];
  walk(event, tabs, "ArrowLeft", "ArrowRight");
}

// The pointer chooses in a menu as the arrow keys do: the item under it takes the focus, so that only one item
// looks chosen and Enter runs that one.
export function pointMenu(event: { target: EventTarget }) {
  const item = event.target instanceof Element ? event.target.closest<HTMLButtonElement>('[role="menuitem"]') : null;
  item?.focus();
}
