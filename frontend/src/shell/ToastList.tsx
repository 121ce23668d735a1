import { useLauncher } from "../state/LauncherProvider";
import type { ToastTone } from "../state/launcherState";
import { Icon, type IconName } from "../widgets/icons";

const toneIcons: Record<ToastTone, IconName> = { ok: "check", warn: "warn", info: "info" };

export function ToastList() {
  const { toasts } = useLauncher();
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
