import { useEffect, type Dispatch } from "react";
import type { LauncherBackend } from "../backend/backend";
import type { Unsubscribe } from "../backend/commands";
import type { Snapshot } from "../backend/records";
import { errorText } from "./format";
import { finishedNotice, type LauncherAction } from "./launcherState";
import type { ShowToast } from "./toasts";

// Fetches the first snapshot, then follows the core's events for as long as the page is mounted.
export function useCoreEvents(
  backend: LauncherBackend,
  dispatch: Dispatch<LauncherAction>,
  setSnapshot: (snapshot: Snapshot) => void,
  toast: ShowToast,
) {
  useEffect(() => {
    let mounted = true;
    const subscriptions: Unsubscribe[] = [];
    const unsubscribeAll = () => subscriptions.splice(0).forEach((unsubscribe) => unsubscribe());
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
        if (!mounted) return unsubscribeAll();
      }
      dispatch({ type: "listening" });
      // What changed while the page was subscribing, such as a game the simulated back end starts once the
      // page listens, shows at once instead of at the next event.
      void quietRefresh();
    };
    start().catch((error: unknown) => {
      // Half the subscriptions would show a job's progress but never its end.
      unsubscribeAll();
      if (mounted) toast(errorText(error), "warn");
    });
    return () => {
      mounted = false;
      unsubscribeAll();
    };
  }, [backend, dispatch, setSnapshot, toast]);
}
