import { useCallback, useEffect, useState } from "react";
import type { ReleaseInfo } from "../../backend/records";
import { errorText } from "../../state/format";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { Badge } from "../../widgets/Badge";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { Icon } from "../../widgets/icons";
import { ActiveBadge } from "./ActiveBadge";
import { IconButton } from "./IconButton";
import { ReleaseFeed } from "./ReleaseFeed";
import { warnIfDataStale } from "./warnIfDataStale";

function useReleaseList(game: GameEntry, enabled: boolean) {
  const { backend } = useLauncher();
  const [releases, setReleases] = useState<ReleaseInfo[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = useCallback(
    async (shown: () => boolean = () => true) => {
      setLoading(true);
      setError(null);
      try {
        const list = await backend.officialReleases(game.id);
        if (shown()) setReleases(list);
      } catch (failure) {
        // The old list stays under the message, so a flaky network does not empty the table.
        if (shown()) setError(errorText(failure));
      }
      if (shown()) setLoading(false);
    },
    [backend, game.id],
  );
  // Loaded when the tab opens with the feed on and whenever the feed is turned on; new names wait for Refresh.
  useEffect(() => {
    if (!enabled) return;
    let shown = true;
    void load(() => shown);
    return () => {
      shown = false;
    };
  }, [enabled, load]);
  return { releases, error, loading, load };
}

export function OfficialReleasesTab({ game }: { game: GameEntry }) {
  const { backend, snapshot, run, setSnapshot, bumpStatus, toast } = useLauncher();
  const feed = snapshot?.feeds[game.id] ?? null;
  const enabled = feed?.enabled ?? false;
  const { releases, error, loading, load } = useReleaseList(game, enabled);
  const [working, setWorking] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ReleaseInfo | null>(null);
  const active = snapshot?.settings.active_versions[game.id];
  const isActive = (release: ReleaseInfo) => active?.source === "official" && active.id === release.id;

  if (!feed) {
    return (
      <div className="notice card plate">
        <h3>No releases for this game yet.</h3>
        <p className="muted">Builds from the Development tab can still be installed and played.</p>
      </div>
    );
  }

  const download = async (release: ReleaseInfo) => {
    setWorking(release.version);
    const build = await run(backend.downloadOfficial(game.id, release.version));
    setWorking(null);
    if (!build) return;
    toast(`Installed Kestrun ${build.manifest?.version ?? release.version}.`, "ok");
    void load();
  };

  const setActive = async (release: ReleaseInfo, id: string) => {
    setWorking(release.version);
    const answer = await run(backend.setActiveVersion({ source: "official", id }));
    setWorking(null);
    if (!answer) return;
    setSnapshot(answer);
    bumpStatus();
    toast("Active version changed.", "ok");
    void warnIfDataStale(backend, toast, game.id);
  };

  const remove = async (release: ReleaseInfo, id: string) => {
    setDeleting(null);
    setWorking(release.version);
    const answer = await run(backend.uninstallVersion({ source: "official", id }));
    setWorking(null);
    if (!answer) return;
    setSnapshot(answer);
    bumpStatus();
    toast(`Deleted Kestrun ${release.version}.`);
    void load();
  };

  const actions = (release: ReleaseInfo) => {
    const id = release.id;
    if (release.installed && id !== null) {
      return (
        <>
          {isActive(release) ? (
            <ActiveBadge />
          ) : (
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              disabled={working !== null}
              onClick={() => void setActive(release, id)}
            >
              {working === release.version ? "Working…" : "Set active"}
            </button>
          )}
          <IconButton
            label="Delete this installed build"
            icon="trash"
            disabled={working !== null}
            onClick={() => setDeleting(release)}
          />
        </>
      );
    }
    const tip = release.asset ? `Download and install ${release.asset.name}` : "No download for this system";
    return (
      <IconButton
        label={tip}
        icon="download"
        disabled={!release.asset || working !== null}
        spinning={working === release.version}
        onClick={() => void download(release)}
      />
    );
  };

  const rows = () => {
    if (!enabled) {
      return [0, 1, 2].map((i) => (
        <tr key={i} className="placeholder-row" aria-hidden="true">
          <td colSpan={4}>
            <span />
          </td>
        </tr>
      ));
    }
    if (error) {
      return (
        <tr>
          <td colSpan={4} className="table-message is-error">
            <Icon name="warn" /> {error}
          </td>
        </tr>
      );
    }
    if (releases.length === 0 && !loading) {
      return (
        <tr>
          <td colSpan={4} className="table-message">
            No releases published yet.
          </td>
        </tr>
      );
    }
    return releases.map((release) => (
      <tr key={release.version}>
        <td className="mono">
          {release.version} {release.prerelease && <Badge>pre</Badge>}
        </td>
        <td className="mono muted">{release.date}</td>
        <td>{release.changes}</td>
        <td>
          <div className="row-actions">{actions(release)}</div>
        </td>
      </tr>
    ));
  };

  return (
    <div className="source-tab-body">
      {!enabled && (
        <div className="notice card plate">
          <h3>Official releases are turned off.</h3>
          <p className="muted">Turn them on under Release feed below, or use a build from the Development tab.</p>
        </div>
      )}
      <div className={`card plate release-list${enabled ? "" : " is-off"}`} inert={!enabled}>
        <div className="card-toolbar">
          <span className="mono muted feed-name">{`github.com/${feed.owner}/${feed.repo}`}</span>
          <button type="button" className="btn btn-ghost btn-sm" disabled={!enabled || loading} onClick={() => void load()}>
            <Icon name="refresh" />
            {loading ? "Refreshing…" : "Refresh"}
          </button>
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            disabled={!enabled}
            onClick={() => void run(backend.openFolder("source:official"))}
          >
            <Icon name="folder" />
            Open folder
          </button>
        </div>
        <table className="release-table">
          <colgroup>
            <col style={{ width: "18%" }} />
            <col style={{ width: "16%" }} />
            <col />
            <col className="action-column" />
          </colgroup>
          <thead>
            <tr>
              <th>Version</th>
              <th>Date</th>
              <th>Changes</th>
              <th>
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>{rows()}</tbody>
        </table>
      </div>
      <ReleaseFeed game={game} feed={feed} />
      {deleting && deleting.id !== null && (
        <ConfirmDialog
          title={`Delete Kestrun ${deleting.version}?`}
          confirmLabel="Delete"
          danger
          onConfirm={() => void remove(deleting, deleting.id!)}
          onClose={() => setDeleting(null)}
        >
          <p>
            {"This deletes the downloaded build from the data folder."}
            {isActive(deleting) && " It is the active version, so you will need to pick another one before playing."}
            {" Your game data, saves and settings stay. You can download it again from this list."}
          </p>
        </ConfirmDialog>
      )}
    </div>
  );
}
