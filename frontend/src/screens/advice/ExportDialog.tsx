import { useState } from "react";
import type { GameId } from "../../backend/records";
import { exportKinds } from "../../state/advice";
import { useLauncher } from "../../state/LauncherProvider";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { PathText } from "../../widgets/PathText";
import { Switch } from "../../widgets/Switch";

interface ExportDialogProps {
  game: GameId;
  firstFolder: string;
  onStart: (to: string, what: string[]) => void;
  onClose: () => void;
}

export function ExportDialog({ game, firstFolder, onStart, onClose }: ExportDialogProps) {
  const { backend, run } = useLauncher();
  const [folder, setFolder] = useState(firstFolder);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(exportKinds.map((kind) => kind.id)));
  const chooseFolder = async () => {
    const picked = await run(backend.pickFolder("Choose where to export the assets"));
    if (!picked) return;
    // The core may put the assets into a folder of their own inside the chosen one.
    const target = await run(backend.exportTarget(game, picked));
    if (target !== undefined) setFolder(target);
  };
  const toggle = (id: string, on: boolean) => {
    const next = new Set(chosen);
    if (on) next.add(id);
    else next.delete(id);
    setChosen(next);
  };
  return (
    <ConfirmDialog
      title="Export assets"
      confirmLabel="Export"
      onConfirm={() => onStart(folder, exportKinds.filter((kind) => chosen.has(kind.id)).map((kind) => kind.id))}
      onClose={onClose}
    >
      <p>
        Saves the game's assets from your installed data in standard formats, for viewing and modding. The game itself
        never reads them.
      </p>
      <PathText className="path-field" path={folder} label="Export folder" />
      <div className="export-folder-row">
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void chooseFolder()}>
          Choose folder…
        </button>
        <span className="muted">Everything takes about 3.5 GB.</span>
      </div>
      <ul className="export-kinds">
        {exportKinds.map((kind) => (
          <li key={kind.id}>
            <Switch checked={chosen.has(kind.id)} onChange={(on) => toggle(kind.id, on)}>
              <b>{kind.label}</b>
              <span className="muted"> — {kind.hint}</span>
            </Switch>
          </li>
        ))}
      </ul>
    </ConfirmDialog>
  );
}
