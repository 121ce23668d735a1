import { createContext, useCallback, useContext, useRef, useState } from "react";

export type ToastTone = "info" | "ok" | "warn";

export interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
}

export const toastLifetimeMs = 4200;

export type ShowToast = (text: string, tone?: ToastTone) => void;

// Notices come and go on their own clock; keeping them apart from the rest of the state spares the
// screens a render each time one appears or leaves. The same notice again (the same refusal of a button
// pressed twice) does not stack a copy: the one on screen stays its full time from the last call.
export function useToastQueue(): { toasts: Toast[]; toast: ShowToast } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const shown = useRef<Toast[]>([]);
  const leaving = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const nextId = useRef(1);
  const toast = useCallback<ShowToast>((text, tone = "info") => {
    const show = (list: Toast[]) => {
      shown.current = list;
      setToasts(list);
    };
    const same = shown.current.find((other) => other.text === text && other.tone === tone);
    const id = same?.id ?? nextId.current++;
    if (same) clearTimeout(leaving.current.get(id));
    else show([...shown.current, { id, text, tone }]);
    const leave = () => {
      leaving.current.delete(id);
      show(shown.current.filter((other) => other.id !== id));
    };
    leaving.current.set(id, setTimeout(leave, toastLifetimeMs));
  }, []);
  return { toasts, toast };
}

export const ToastContext = createContext<Toast[]>([]);

export function useToasts(): Toast[] {
  return useContext(ToastContext);
}
