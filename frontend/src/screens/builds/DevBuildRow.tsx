import type { VersionInfo } from "../../backend/records";
import { Badge } from "../../widgets/Badge";
import { Icon } from "../../widgets/icons";
import { ActiveBadge } from "./ActiveBadge";
import { IconButton } from "../../widgets/IconButton";
import { PathText } from "../../widgets/PathText";

interface DevBuildRowProps {
  build: VersionInfo;
  active: boolean;
  checking: boolean;
  onSetActive: () => void;
  onCheck: () => void;
  onOpen: () => void;
  onDelete: () => void;
  onRemove: () => void;
}

function StatusLine({ build, checking }: { build: VersionInfo; checking: boolean }) {
  if (checking) return <span className="build-status muted">Checking…</span>;
  if (build.problem !== null) {
    return (
      <span className="build-status is-bad">
        <Icon name="warn" />
        {build.problem}
      </span>
    );
  }
  if (build.runtime) {
    return (
      <span className="build-status is-ok">
        <Icon name="check" />
        {`Runtime answered v${build.runtime.version} · data format ${build.runtime.data_format}`}
      </span>
    );
  }
  return <span className="build-status muted">Not checked yet</span>;
}

export function DevBuildRow({ build, active, checking, onSetActive, onCheck, onOpen, onDelete, onRemove }: DevBuildRowProps) {
  const title = build.manifest ? `Kestrun ${build.manifest.version}` : "Unknown build";
  const state = active ? " is-active" : build.problem !== null ? " is-bad" : "";
  const cannotSetActive = build.problem !== null || checking;
  return (
    <li className={`build-row card plate${state}`} aria-label={title}>
      <div className="build-main">
        <div className="build-title">
          <h3>{title}</h3>
          {build.manifest && <Badge>{build.manifest.game.toUpperCase()}</Badge>}
          {build.managed && <Badge>Installed</Badge>}
          {active && <ActiveBadge />}
        </div>
        <PathText className="build-path" path={build.path} />
        <StatusLine build={build} checking={checking} />
      </div>
      <div className="row-actions">
        {!active && build.manifest && (
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            disabled={cannotSetActive}
            onClick={onSetActive}
          >
            Set active
          </button>
        )}
        <IconButton label="Check again" icon="refresh" disabled={checking} onClick={onCheck} />
        <IconButton label="Open folder" icon="folder" onClick={onOpen} />
        {build.managed ? (
          <IconButton label="Delete this installed build" icon="trash" harmful onClick={onDelete} />
        ) : (
          <IconButton label="Remove from list (files stay)" icon="close" harmful onClick={onRemove} />
        )}
      </div>
    </li>
  );
}
