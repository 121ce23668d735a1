import { useCallback } from "react";
import type { GameId, Snapshot } from "../backend/records";
import { useLauncher } from "./LauncherProvider";
import { warnIfDataStale } from "./staleData";
import type { ToastTone } from "./toasts";

export interface ChangeEffects {
  // The change touched a game's build or data, so the game screens fetch their status again.
  bumpStatus?: boolean;
  notice?: { text: string; tone: ToastTone };
  // A new build was chosen for this game; say so when its installed data no longer fits.
  staleCheck?: GameId;
}

export type SnapshotChange = (change: Promise<Snapshot>, effects?: ChangeEffects) => Promise<Snapshot | undefined>;

// Every command that changes the settings or the data folder answers the whole new snapshot; this is the
// one place that stores it and tells the rest of the page. Gives nothing after showing a refusal.
export function useSnapshotChange(): SnapshotChange {
  const { backend, run, setSnapshot, bumpStatus, toast } = useLauncher();
  return useCallback(
    async (change, effects = {}) => {
      const answer = await run(change);
      if (answer === undefined) return undefined;
      setSnapshot(answer);
      if (effects.bumpStatus) bumpStatus();
      if (effects.notice) toast(effects.notice.text, effects.notice.tone);
      if (effects.staleCheck) void warnIfDataStale(backend, toast, effects.staleCheck);
      return answer;
    },
    [backend, run, setSnapshot, bumpStatus, toast],
  );
}
