import { useToasts, type ToastTone } from "../state/toasts";
import { Icon, type IconName } from "../widgets/icons";

const toneIcons: Record<ToastTone, IconName> = { ok: "check", warn: "warn", info: "info" };

export function ToastList() {
  const toasts = useToasts();
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast plate toast-${toast.tone}`}>
          <Icon name={toneIcons[toast.tone]} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
