import { useState } from "react";
import type { VersionInfo } from "../../backend/records";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { DevBuildRow } from "./DevBuildRow";
import { useActiveVersionChange } from "./useActiveVersionChange";
import { useDevBuildList } from "./useDevBuildList";

const folderTitle = "Choose a Kestrun build folder (with kestrun-manifest.json)";

const buildName = (build: VersionInfo) => build.manifest?.version ?? build.ref.id;

export function DevelopmentBuildsTab({ game }: { game: GameEntry }) {
  const { backend, snapshot, run, toast } = useLauncher();
  const change = useSnapshotChange();
  const setActiveVersion = useActiveVersionChange(game.id);
  const [installing, setInstalling] = useState(false);
  const [deleting, setDeleting] = useState<VersionInfo | null>(null);
  const active = snapshot?.settings.active_versions[game.id];
  const activeDevId = active?.source === "development" ? active.id : null;
  const { builds, shown, remember, checking, mark, check, loadList } = useDevBuildList(game, active?.id);

  const busy = checking.size > 0 || installing;

  const addFolder = async () => {
    const path = await run(backend.pickFolder(folderTitle));
    if (!path) return;
    mark(path, true);
    const build = await run(backend.addDevVersion(path));
    mark(path, false);
    if (!build) return;
    remember(build);
    void loadList();
    if (build.problem !== null) toast("Added, but the build did not validate. See the details below.", "warn");
    else toast(`Added Kestrun ${build.manifest?.version}.`, "ok");
  };

  const installZip = async () => {
    const path = await run(backend.pickZip());
    if (!path) return;
    setInstalling(true);
    const build = await run(backend.installVersionZip(path));
    setInstalling(false);
    if (!build) return;
    remember(build);
    void loadList();
    toast(`Installed Kestrun ${build.manifest?.version}.${build.active ? "" : " Set it active to use it."}`, "ok");
  };

  const setActive = async (build: VersionInfo) => {
    mark(build.ref.id, true);
    await setActiveVersion(build.ref);
    mark(build.ref.id, false);
  };

  const forget = async (build: VersionInfo) => {
    setDeleting(null);
    const answer = build.managed
      ? await change(backend.uninstallVersion(build.ref), {
          bumpStatus: true,
          notice: { text: `Deleted Kestrun ${buildName(build)}.`, tone: "info" },
        })
      : await change(backend.removeDevVersion(build.path), { bumpStatus: true });
    if (answer) void loadList();
  };

  return (
    <div className="source-tab-body">
      <div className="card plate dev-header">
        <div>
          <h3>Local builds</h3>
          <p className="muted">
            Install a build <code>.zip</code> (it is unpacked into the data folder), or add a build folder that contains{" "}
            <code>kestrun-manifest.json</code> (used in place). The launcher checks the manifest, finds the runtime and
            extractor, and asks the runtime for <code>--version-json</code>.
          </p>
        </div>
        <div className="dev-header-buttons">
          <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void installZip()}>
            {installing ? "Installing…" : "Install from zip…"}
          </button>
          <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={() => void addFolder()}>
            Add build folder…
          </button>
        </div>
      </div>
      {builds === null ? null : builds.length === 0 ? (
        <div className="card plate empty-list">
          <p>No development builds yet.</p>
          <p className="muted">
            Tip: <code>dev/mock</code> in the launcher repo is a ready-made mock build for trying the whole flow.
          </p>
        </div>
      ) : (
        <ul className="build-list" aria-label="Development builds" data-focus-list="">
          {builds.map((listed) => {
            const build = shown(listed);
            return (
              <DevBuildRow
                key={listed.ref.id}
                build={build}
                active={build.ref.id === activeDevId}
                checking={checking.has(build.ref.id)}
                onSetActive={() => void setActive(build)}
                onCheck={() => void check(build)}
                onOpen={() => void run(backend.openFolder(`path:${build.path}`))}
                onDelete={() => setDeleting(build)}
                onRemove={() => void forget(build)}
              />
            );
          })}
        </ul>
      )}
      {deleting && (
        <ConfirmDialog
          title={`Delete Kestrun ${buildName(deleting)}?`}
          confirmLabel="Delete"
          danger
          onConfirm={() => void forget(deleting)}
          onClose={() => setDeleting(null)}
        >
          <p>
            This deletes the installed build in <code>{deleting.path}</code>. Your game data, saves and settings stay. You
            can install it again from its zip.
          </p>
        </ConfirmDialog>
      )}
    </div>
  );
}
