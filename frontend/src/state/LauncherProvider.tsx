import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import type { LauncherBackend } from "../backend/backend";
import type { Unsubscribe } from "../backend/commands";
import type { GameId, Snapshot } from "../backend/records";
import { errorText } from "./format";
import {
  finishedNotice,
  initialLauncherState,
  launcherReducer,
  type JobResult,
  type JobView,
  type Toast,
  type ToastTone,
} from "./launcherState";

export const toastLifetimeMs = 4200;

export interface Launcher {
  backend: LauncherBackend;
  snapshot: Snapshot | null;
  setSnapshot: (snapshot: Snapshot) => void;
  refresh: () => Promise<void>;
  job: JobView | null;
  results: Record<GameId, JobResult>;
  clearResult: (game: GameId) => void;
  statusTick: number;
  bumpStatus: () => void;
  toast: (text: string, tone?: ToastTone) => void;
  toasts: Toast[];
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
  const nextToastId = useRef(1);

  const toast = useCallback((text: string, tone: ToastTone = "info") => {
    const id = nextToastId.current++;
    dispatch({ type: "toast", toast: { id, text, tone } });
    setTimeout(() => dispatch({ type: "toastExpired", id }), toastLifetimeMs);
  }, []);

  const setSnapshot = useCallback((snapshot: Snapshot) => dispatch({ type: "snapshot", snapshot }), []);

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

  useEffect(() => {
    let mounted = true;
    const subscriptions: Unsubscribe[] = [];
    const quietRefresh = () =>
      backend.getSnapshot().then(
        (snapshot) => mounted && setSnapshot(snapshot),
        () => undefined,
      );
    const subscribers: (() => Promise<Unsubscribe>)[] = [
      () => backend.onExtractorEvent((payload) => dispatch({ type: "jobEvent", payload, now: Date.now() })),
      () =>
        backend.onExtractorFinished((payload) => {
          dispatch({ type: "jobFinished", payload });
          const notice = finishedNotice(payload);
          if (notice) toast(notice.text, notice.tone);
          void quietRefresh();
        }),
      () =>
        backend.onGameExited((payload) => {
          dispatch({ type: "gameExited", payload });
          void quietRefresh();
        }),
      () => backend.onLauncherUpdate(() => void quietRefresh()),
    ];
    const start = async () => {
      const snapshot = await backend.getSnapshot();
      if (!mounted) return;
      dispatch({ type: "started", snapshot });
      for (const subscribe of subscribers) {
        subscriptions.push(await subscribe());
        if (!mounted) break;
      }
      if (!mounted) subscriptions.forEach((unsubscribe) => unsubscribe());
    };
    start().catch((error: unknown) => {
      if (mounted) toast(errorText(error), "warn");
    });
    return () => {
      mounted = false;
      subscriptions.forEach((unsubscribe) => unsubscribe());
    };
  }, [backend, setSnapshot, toast]);

  const launcher = useMemo<Launcher>(
    () => ({
      backend,
      snapshot: state.snapshot,
      setSnapshot,
      refresh,
      job: state.job,
      results: state.results,
      clearResult: (game) => dispatch({ type: "clearResult", game }),
      statusTick: state.statusTick,
      bumpStatus: () => dispatch({ type: "bumpStatus" }),
      toast,
      toasts: state.toasts,
      run,
    }),
    [backend, state, setSnapshot, refresh, toast, run],
  );

  return <LauncherContext.Provider value={launcher}>{children}</LauncherContext.Provider>;
}
