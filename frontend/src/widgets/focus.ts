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

// When the control that had the keyboard focus goes away with its panel, the focus would fall back to the
// page's start; it goes on to the first working button of the panel shown now (as soon as it has one).
// The box is the panel's place on the screen, whichever panel fills it.
export function useFocusStaysInPanel<T extends HTMLElement>(): RefObject<T | null> {
  const box = useRef<T>(null);
  const owned = useRef(false);
  useEffect(() => {
    const follow = (event: Event) => {
      owned.current = box.current?.contains(event.target as Node) ?? false;
    };
    document.addEventListener("focusin", follow);
    document.addEventListener("mousedown", follow);
    return () => {
      document.removeEventListener("focusin", follow);
      document.removeEventListener("mousedown", follow);
    };
  }, []);
  useEffect(() => {
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (owned.current && lost) box.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
  });
  return box;
}
