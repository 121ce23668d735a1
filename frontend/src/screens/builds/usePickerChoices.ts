import { useEffect, useState } from "react";
import type { ReleaseInfo, VersionInfo } from "../../backend/records";
import { pickerCandidates } from "../../state/builds";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";

// The usable builds of the game, fetched again after every change of builds (each bumps the status tick)
// and of the game's choice.
export function useCandidates(game: GameEntry): VersionInfo[] {
  const { backend, snapshot, statusTick } = useLauncher();
  const [candidates, setCandidates] = useState<VersionInfo[]>([]);
  const ready = snapshot !== null;
  const activeId = snapshot?.actives[game.id]?.ref.id;
  useEffect(() => {
    if (!ready) return;
    let shown = true;
    backend.listVersions().then(
      (list) => shown && setCandidates(pickerCandidates(list, game.id)),
      () => shown && setCandidates([]),
    );
    return () => {
      shown = false;
    };
  }, [backend, game.id, ready, statusTick, activeId]);
  return candidates;
}

export function useReleases(game: GameEntry) {
  const { backend, snapshot } = useLauncher();
  const [releases, setReleases] = useState<ReleaseInfo[]>([]);
  const feed = snapshot?.feeds[game.id] ?? null;
  const enabled = feed?.enabled ?? false;
  useEffect(() => {
    let shown = true;
    if (!enabled) {
      setReleases([]);
      return;
    }
    backend.officialReleases(game.id).then(
      (list) => shown && setReleases(list),
      () => shown && setReleases([]),
    );
    return () => {
      shown = false;
    };
  }, [backend, game.id, enabled, feed?.owner, feed?.repo]);
  return { releases, setReleases };
}
