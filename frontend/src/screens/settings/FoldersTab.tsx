import { useState } from "react";
import { moveDestination, pathSeparator } from "../../state/dataFolder";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";
import { Badge } from "../../widgets/Badge";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { Icon } from "../../widgets/icons";
import { PathText } from "../../widgets/PathText";
import { Switch } from "../../widgets/Switch";

function FolderTree({ separator }: { separator: string }) {
  const rows: [string, string][] = [
    [`versions${separator}`, "game builds by source (official, development, later mods)"],
    [`${["games", "nr1", "data"].join(separator)}${separator}`, "extracted from your disc"],
    [`logs${separator}`, "extractor and game logs"],
    [`settings${separator}launcher.json`, "these settings"],
  ];
  return (
    <dl className="folder-tree mono">
      {rows.map(([path, text]) => (
        <div key={path}>
          <dt>{path}</dt>
          <dd>{text}</dd>
        </div>
      ))}
    </dl>
  );
}

export function FoldersTab() {
  const { backend, snapshot, busy, run } = useLauncher();
  const change = useSnapshotChange();
  const [moving, setMoving] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  if (!snapshot) return null;
  const separator = pathSeparator(snapshot.data_root);
  const isDefault = snapshot.data_root === snapshot.default_data_root;

  const pickTarget = async () => {
    const folder = await run(backend.pickFolder("Choose where to keep Kestrun's data"));
    if (folder) setChosen(folder);
  };

  const move = async (target: string) => {
    setMoving(true);
    // The core is given the chosen folder and works out the destination itself.
    await change(backend.moveDataRoot(target), { bumpStatus: true, notice: { text: "Data folder moved.", tone: "ok" } });
    setMoving(false);
    setChosen(null);
  };

  return (
    <div className="folders-tab">
      <section className="card plate" aria-labelledby="data-folder-title">
        <div className="card-head">
          <h3 id="data-folder-title">Data folder</h3>
          <Badge tone={isDefault ? "plain" : "accent"}>{isDefault ? "Default" : "Custom"}</Badge>
        </div>
        <p className="muted">Game builds, the data extracted from your disc (about 4.5 GB), logs and launcher settings.</p>
        <div className="path-row">
          <PathText className="path-field" path={snapshot.data_root} label="Data folder path" />
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => void run(backend.openFolder("root"))}>
            <Icon name="folder" />
            Open
          </button>
          <button type="button" className="btn btn-ghost btn-sm" disabled={busy || moving} onClick={() => void pickTarget()}>
            {moving ? "Moving…" : "Move…"}
          </button>
        </div>
        {busy && <p className="muted note">Moving is available when nothing is running.</p>}
        <FolderTree separator={separator} />
        {!isDefault && <p className="muted note">{`Default location: ${snapshot.default_data_root}`}</p>}
      </section>
      <section className="card plate" aria-labelledby="extraction-title">
        <h3 id="extraction-title">Extraction</h3>
        {/* A switch shows what the core answered, never the click: a refusal leaves it where it was. */}
        <Switch checked={snapshot.settings.ntsc_only} onChange={(value) => void change(backend.setNtscOnly(value))}>
          Skip PAL-only data
          <span className="muted"> — smaller install. Anything skipped only comes back by re-extracting from the disc.</span>
        </Switch>
      </section>
      <section className="card plate" aria-labelledby="playing-title">
        <h3 id="playing-title">While playing</h3>
        <Switch
          checked={snapshot.settings.minimize_while_playing}
          onChange={(value) => void change(backend.setMinimizeWhilePlaying(value))}
        >
          Minimise the launcher
          <span className="muted"> — it comes back when the game exits. Off: the launcher stays open.</span>
        </Switch>
      </section>
      <section className="card plate" aria-labelledby="logs-title">
        <h3 id="logs-title">Logs</h3>
        <div className="card-row">
          <p className="muted">Every extraction and game session writes a log file.</p>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => void run(backend.openFolder("logs"))}>
            <Icon name="folder" />
            Open logs
          </button>
        </div>
      </section>
      {chosen !== null && (
        <ConfirmDialog
          title="Move the data folder?"
          confirmLabel="Move"
          onConfirm={() => {
            if (!moving) void move(chosen);
          }}
          onClose={() => setChosen(null)}
        >
          <p>Everything in the data folder moves to:</p>
          <PathText className="path-field" path={moveDestination(chosen, separator)} />
          <p className="muted note">This can take a while if the new folder is on another drive.</p>
        </ConfirmDialog>
      )}
    </div>
  );
}
