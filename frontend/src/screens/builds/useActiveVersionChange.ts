import type { GameId, Snapshot, VersionRef } from "../../backend/records";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";

// Version Management's way to choose a build: besides the notice, it warns when the game's installed data
// does not fit the new build.
export function useActiveVersionChange(game: GameId): (ref: VersionRef) => Promise<Snapshot | undefined> {
  const { backend } = useLauncher();
  const change = useSnapshotChange();
  return (ref) =>
    change(backend.setActiveVersion(ref), {
      bumpStatus: true,
      notice: { text: "Active version changed.", tone: "ok" },
      staleCheck: game,
    });
}
