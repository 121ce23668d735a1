import { useState } from "react";
import type { ReleaseInfo } from "../../backend/records";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { Icon } from "../../widgets/icons";
import { PathText } from "../../widgets/PathText";
import { ReleaseFeed } from "./ReleaseFeed";
import { ReleaseRow } from "./ReleaseRow";
import { ReleaseTable } from "./ReleaseTable";
import { useActiveVersionChange } from "./useActiveVersionChange";
import { useReleaseList } from "./useReleaseList";

export function OfficialReleasesTab({ game }: { game: GameEntry }) {
  const { backend, snapshot, run, toast } = useLauncher();
  const change = useSnapshotChange();
  const setActiveVersion = useActiveVersionChange(game.id);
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

  // One release works at a time; its row shows it and the others wait.
  const whileWorking = async <T,>(release: ReleaseInfo, work: () => Promise<T>) => {
    setWorking(release.version);
    const answer = await work();
    setWorking(null);
    return answer;
  };

  const download = async (release: ReleaseInfo) => {
    const build = await whileWorking(release, () => run(backend.downloadOfficial(game.id, release.version)));
    if (!build) return;
    toast(`Installed Kestrun ${build.manifest?.version ?? release.version}.`, "ok");
    void load();
  };

  const remove = async (release: ReleaseInfo, id: string) => {
    setDeleting(null);
    const notice = { text: `Deleted Kestrun ${release.version}.`, tone: "info" } as const;
    const answer = await whileWorking(release, () =>
      change(backend.uninstallVersion({ source: "official", id }), { bumpStatus: true, notice }),
    );
    if (answer) void load();
  };

  const row = (release: ReleaseInfo) => (
    <ReleaseRow
      key={release.version}
      release={release}
      active={isActive(release)}
      listBusy={working !== null}
      working={working === release.version}
      onDownload={() => void download(release)}
      onSetActive={() => void whileWorking(release, () => setActiveVersion({ source: "official", id: release.id! }))}
      onDelete={() => setDeleting(release)}
    />
  );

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
          <PathText className="muted feed-name" path={`github.com/${feed.owner}/${feed.repo}`} />
          <button
            type="button"
            className="btn btn-ghost btn-sm"
            disabled={!enabled || loading}
            onClick={() => void load()}
          >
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
        <ReleaseTable enabled={enabled} error={error} loading={loading} releases={releases} row={row} />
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
