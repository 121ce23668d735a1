import type { GameId, GameStatus } from "../../backend/records";
import { ConfirmDialog } from "../../widgets/ConfirmDialog";
import { ExportDialog } from "../advice/ExportDialog";
import type { GameActions } from "./useGameActions";

// The game screen's one open dialog, if any; the uninstall and export dialogs need the status's folders.
export function GameDialogs({ game, status, actions }: { game: GameId; status: GameStatus | undefined; actions: GameActions }) {
  return (
    <>
      {actions.dialog === "uninstall" && status && (
        <ConfirmDialog
          title="Uninstall game data?"
          confirmLabel="Uninstall"
          danger
          onConfirm={actions.uninstall}
          onClose={() => actions.setDialog(null)}
        >
          <p>
            This deletes the extracted data in <code>{status.data_dir}</code>. Your saves and settings stay. To play again
            you will need your disc image.
          </p>
        </ConfirmDialog>
      )}
      {actions.dialog === "reextract" && (
        <ConfirmDialog
          title="Re-extract from your disc image?"
          confirmLabel="Choose ISO…"
          onConfirm={() => {
            actions.setDialog(null);
            actions.install();
          }}
          onClose={() => actions.setDialog(null)}
        >
          <p>The current data stays in place until the new extraction has finished and checked out.</p>
        </ConfirmDialog>
      )}
      {actions.dialog === "export" && status && (
        <ExportDialog
          game={game}
          firstFolder={status.export_dir}
          onStart={actions.startExport}
          onClose={() => actions.setDialog(null)}
        />
      )}
    </>
  );
}
