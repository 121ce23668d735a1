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
// screens a render each time one appears or leaves. Each call is a notice of its own, the same text again too,
// so that the status region announces a repeated refusal as well.
export function useToastQueue(): { toasts: Toast[]; toast: ShowToast } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);
  const toast = useCallback<ShowToast>((text, tone = "info") => {
    const id = nextId.current++;
    setToasts((shown) => [...shown, { id, text, tone }]);
    setTimeout(() => setToasts((shown) => shown.filter((other) => other.id !== id)), toastLifetimeMs);
  }, []);
  return { toasts, toast };
}

export const ToastContext = createContext<Toast[]>([]);

export function useToasts(): Toast[] {
  return useContext(ToastContext);
}
