import { useEffect, useLayoutEffect, useRef } from "react";
import { useToasts, type ToastTone } from "../state/toasts";
import { Icon, type IconName } from "../widgets/icons";

const toneIcons: Record<ToastTone, IconName> = { ok: "check", warn: "warn", info: "info" };

// Where the notices end, for an open dialog to keep below them: a notice never covers the dialog it is about.
function markNoticesEnd(list: HTMLElement | null) {
  const last = list?.lastElementChild;
  const end = last ? Math.ceil(last.getBoundingClientRect().bottom) : 0;
  document.documentElement.style.setProperty("--notices-end", `${end}px`);
}

export function ToastList() {
  const toasts = useToasts();
  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => markNoticesEnd(list.current), [toasts]);
  useEffect(() => {
    // A narrower window wraps a notice onto more lines.
    const resized = () => markNoticesEnd(list.current);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);
  return (
    <div ref={list} className="toasts" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast plate toast-${toast.tone}`}>
          <Icon name={toneIcons[toast.tone]} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
