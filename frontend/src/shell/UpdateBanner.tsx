import { useState } from "react";
import { useLauncher } from "../state/LauncherProvider";
import { Icon } from "../widgets/icons";

export function UpdateBanner() {
  const { backend, snapshot, busy, run } = useLauncher();
  const [restarting, setRestarting] = useState(false);
  const update = snapshot?.launcher_update;
  if (!snapshot || !update) return null;
  const restart = async () => {
    setRestarting(true);
    // On success the program restarts and this page goes away; only a refusal comes back here.
    await run(backend.installLauncherUpdate());
    setRestarting(false);
  };
  return (
    <div className="update-banner" role="region" aria-label="Launcher update">
      <Icon name="download" className="update-banner-icon" />
      <p>
        Launcher v{update.version} is ready.
        {busy && <span className="muted"> It installs once the game or job has finished.</span>}
      </p>
      <button type="button" className="btn btn-primary btn-sm" disabled={busy || restarting} onClick={() => void restart()}>
        {restarting ? "Restarting…" : "Restart to update"}
      </button>
    </div>
  );
}
