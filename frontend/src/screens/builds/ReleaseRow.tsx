import type { ReleaseInfo } from "../../backend/records";
import { Badge } from "../../widgets/Badge";
import { IconButton } from "../../widgets/IconButton";
import { ActiveBadge } from "./ActiveBadge";

interface ReleaseRowProps {
  release: ReleaseInfo;
  active: boolean;
  // Some release of the list works: the others wait for it.
  listBusy: boolean;
  // This release is the one that works.
  working: boolean;
  onDownload: () => void;
  onSetActive: () => void;
  onDelete: () => void;
}

function InstalledActions({ active, listBusy, working, onSetActive, onDelete }: Omit<ReleaseRowProps, "release" | "onDownload">) {
  return (
    <>
      {active ? (
        <ActiveBadge />
      ) : (
        <button type="button" className="btn btn-ghost btn-sm" disabled={listBusy} onClick={onSetActive}>
          {working ? "Working…" : "Set active"}
        </button>
      )}
      <IconButton label="Delete this installed build" icon="trash" harmful disabled={listBusy} onClick={onDelete} />
    </>
  );
}

export function ReleaseRow(props: ReleaseRowProps) {
  const { release, listBusy, working, onDownload } = props;
  const installed = release.installed && release.id !== null;
  const tip = release.asset ? `Download and install ${release.asset.name}` : "No download for this system";
  return (
    <tr>
      <td className="mono">
        {release.version} {release.prerelease && <Badge>pre</Badge>}
      </td>
      <td className="mono muted">{release.date}</td>
      <td>{release.changes}</td>
      <td>
        <div className="row-actions">
          {installed ? (
            <InstalledActions {...props} />
          ) : (
            <IconButton label={tip} icon="download" disabled={!release.asset || listBusy} spinning={working} onClick={onDownload} />
          )}
        </div>
      </td>
    </tr>
  );
}
