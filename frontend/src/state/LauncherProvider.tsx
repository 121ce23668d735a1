import { createContext, useCallback, useContext, useMemo, useReducer, type ReactNode } from "react";
import type { LauncherBackend } from "../backend/backend";
import type { GameId, Snapshot } from "../backend/records";
import { errorText } from "./format";
import { JobViewContext } from "./jobView";
import { initialLauncherState, launcherReducer, somethingRuns, type JobResult } from "./launcherState";
import { ToastContext, useToastQueue, type ShowToast } from "./toasts";
import { useCoreEvents } from "./useCoreEvents";

// The running job and the notices have contexts of their own (useJobView, useToasts): they change far more
// often than anything here.
export interface Launcher {
  backend: LauncherBackend;
  snapshot: Snapshot | null;
  setSnapshot: (snapshot: Snapshot) => void;
  refresh: () => Promise<void>;
  results: Record<GameId, JobResult>;
  clearResult: (game: GameId) => void;
  statusTick: number;
  bumpStatus: () => void;
  // A job or the game runs: the update and the data-folder move wait for it.
  busy: boolean;
  // The core's events reach the page; without them a started job is never heard of again.
  listening: boolean;
  toast: ShowToast;
  // Gives the action's answer, or undefined after showing its refusal as a warning.
  run: <T>(action: Promise<T>) => Promise<T | undefined>;
}

const LauncherContext = createContext<Launcher | null>(null);

export function useLauncher(): Launcher {
  const launcher = useContext(LauncherContext);
  if (!launcher) throw new Error("useLauncher outside provider");
  return launcher;
}

export function LauncherProvider({ backend, children }: { backend: LauncherBackend; children: ReactNode }) {
  const [state, dispatch] = useReducer(launcherReducer, initialLauncherState);
  const { toasts, toast } = useToastQueue();

  const setSnapshot = useCallback((snapshot: Snapshot) => dispatch({ type: "snapshot", snapshot }), []);
  const clearResult = useCallback((game: GameId) => dispatch({ type: "clearResult", game }), []);
  const bumpStatus = useCallback(() => dispatch({ type: "bumpStatus" }), []);

  const refresh = useCallback(async () => {
    try {
      setSnapshot(await backend.getSnapshot());
    } catch (error) {
      toast(errorText(error), "warn");
    }
  }, [backend, setSnapshot, toast]);

  const run = useCallback(
    async <T,>(action: Promise<T>): Promise<T | undefined> => {
      try {
        return await action;
      } catch (error) {
        toast(errorText(error), "warn");
        return undefined;
      }
    },
    [toast],
  );

  useCoreEvents(backend, dispatch, setSnapshot, toast);

  const { snapshot, results, statusTick, listening } = state;
  const busy = somethingRuns(snapshot);
  const launcher = useMemo<Launcher>(
    () => ({ backend, snapshot, setSnapshot, refresh, results, clearResult, statusTick, bumpStatus, busy, listening, toast, run }),
    [backend, snapshot, setSnapshot, refresh, results, clearResult, statusTick, bumpStatus, busy, listening, toast, run],
  );

  return (
    <LauncherContext.Provider value={launcher}>
      <JobViewContext.Provider value={state.job}>
        <ToastContext.Provider value={toasts}>{children}</ToastContext.Provider>
      </JobViewContext.Provider>
    </LauncherContext.Provider>
  );
}
