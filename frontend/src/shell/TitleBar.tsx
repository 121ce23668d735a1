import logo from "../assets/kestrun-logo-480.png";
import { useLauncher } from "../state/LauncherProvider";
import { Icon } from "../widgets/icons";

export function TitleBar() {
  const { backend, snapshot } = useLauncher();
  const systemButtons = snapshot?.platform === "macos";
  return (
    <header className={`titlebar${systemButtons ? " titlebar-macos" : ""}`} data-drag-region>
      {systemButtons && backend.mode === "mock" && (
        <span className="titlebar-dots" aria-hidden="true">
          <i />
          <i />
          <i />
        </span>
      )}
      <div className="titlebar-brand" data-drag-region>
        <img src={logo} alt="Kestrun" draggable={false} />
        <span>Launcher</span>
      </div>
      <div className="titlebar-spacer" data-drag-region />
      <div className="chip titlebar-version" data-drag-region>
        <b>Launcher</b> v{snapshot?.launcher_version ?? "…"}
      </div>
      {!systemButtons && (
        <div className="titlebar-buttons">
          <button type="button" aria-label="Minimize" title="Minimize" onClick={() => void backend.window.minimize()}>
            <Icon name="minimize" />
          </button>
          <button
            type="button"
            aria-label="Maximize"
            title="Maximize"
            onClick={() => void backend.window.toggleMaximize()}
          >
            <Icon name="maximize" />
          </button>
          <button
            type="button"
            className="titlebar-close"
            aria-label="Close"
            title="Close"
            onClick={() => void backend.window.close()}
          >
            <Icon name="close" />
          </button>
        </div>
      )}
    </header>
  );
}
