import { useCallback, useEffect, useRef, useState } from "react";
import { keyOf } from "./focus";

// A list that opens under a button: a press outside or Escape closes it, and the button gets the focus back.
export function usePopup<R extends HTMLElement, B extends HTMLElement>() {
  const [open, setOpen] = useState(false);
  const root = useRef<R>(null);
  const button = useRef<B>(null);
  const close = useCallback(() => {
    setOpen(false);
    button.current?.focus();
  }, []);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (keyOf(event) !== "Escape") return;
      event.preventDefault();
      close();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, close]);
  return { open, setOpen, close, root, button };
}
