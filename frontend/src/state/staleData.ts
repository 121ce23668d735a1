import type { LauncherBackend } from "../backend/backend";
import type { GameId } from "../backend/records";
import type { ShowToast } from "./toasts";

// After a switch of builds the installed data may no longer fit; say so before the user presses Play.
export async function warnIfDataStale(
  backend: LauncherBackend,
  toast: ShowToast,
  game: GameId,
): Promise<void> {
  try {
    const status = await backend.gameStatus(game);
    if (!status.installed || !status.stale || !status.info) return;
    toast(
      `The installed game data is format ${status.info.data_format}, but Kestrun ${status.active_version ?? ""} needs format ${status.expected_format}. Re-extract before playing.`,
      "warn",
    );
  } catch {
    // The switch itself went through; a status that cannot be read now is shown by the game screen later.
  }
}
