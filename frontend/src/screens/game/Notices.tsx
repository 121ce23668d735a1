import { Icon } from "../../widgets/icons";
import type { GameStatus } from "../../backend/records";

export function VersionNotice({ problem, onManage }: { problem: string | null; onManage: () => void }) {
  return (
    <section className="panel notice-panel plate panel-enter" aria-labelledby="version-notice-title">
      <h2 id="version-notice-title">{problem ? "This version can't be used" : "Choose a version"}</h2>
      <p>{problem ?? "Pick a build in the Version list above, or download one under Version Management."}</p>
      <div className="panel-buttons">
        <button type="button" className="btn btn-primary" onClick={onManage}>
          Open Version Management
        </button>
      </div>
    </section>
  );
}

export function DataUpdateNotice({ status, onReextract }: { status: GameStatus; onReextract: () => void }) {
  const version = status.active_version ? `v${status.active_version}` : "";
  return (
    <section className="panel notice-panel plate panel-enter" aria-labelledby="data-update-title">
      <h2 id="data-update-title">Game data needs an update</h2>
      <p>
        {`The installed data is format ${status.info?.data_format}, but Kestrun ${version} needs format ${status.expected_format}. Re-extract from your disc image to continue, or switch back to a version that matches.`}
      </p>
      <div className="panel-buttons">
        <button type="button" className="btn btn-primary" onClick={onReextract}>
          Re-extract via ISO
        </button>
      </div>
    </section>
  );
}

export function InstallNote({ discCode, onInstall }: { discCode: string; onInstall: () => void }) {
  return (
    <section className="panel install-panel plate panel-enter" aria-label="Install">
      <p>
        Uses your own disc image of the <b>US release ({discCode})</b>. The disc is read once; after that the image is no
        longer needed.
      </p>
      <button type="button" className="btn btn-primary btn-lg" onClick={onInstall}>
        <Icon name="disc" />
        Install via ISO
      </button>
    </section>
  );
}
