import { useEffect, useState } from "react";
import type { GameEntry } from "../../state/games";
import { useJobView } from "../../state/jobView";
import { useLauncher } from "../../state/LauncherProvider";

export type GameDialog = "uninstall" | "export" | "reextract" | null;

// Install states: "picked" from the chosen disc image until start_extract answers; "started" after a
// successful answer until the job's first event or outcome arrives, so the progress panel does not blink.
// A page that hears no events would wait for those for good, so there it ends at once.
type PendingIso = "picked" | "started" | null;

export type GameActions = ReturnType<typeof useGameActions>;

export function useGameActions(game: GameEntry) {
  const { backend, run, toast, clearResult, bumpStatus, refresh, snapshot, results, listening } = useLauncher();
  const [pendingIso, setPendingIso] = useState<PendingIso>(null);
  const [dialog, setDialog] = useState<GameDialog>(null);
  const id = game.id;
  const jobShown = useJobView()?.game === id;
  const result = results[id];

  useEffect(() => {
    if (pendingIso === "started" && (jobShown || result || !listening)) setPendingIso(null);
  }, [pendingIso, jobShown, result, listening]);

  // The whole page is busy from the answer on, not only from the job's first event.
  const startJob = async (start: Promise<number>) => {
    const job = await run(start);
    if (job !== undefined) void refresh();
    return job;
  };

  const install = async () => {
    const iso = await run(backend.pickIso());
    if (!iso) return;
    clearResult(id);
    setPendingIso("picked");
    const job = await startJob(backend.startExtract(id, iso));
    setPendingIso(job === undefined ? null : "started");
  };

  const play = async () => {
    clearResult(id);
    if ((await run(backend.launchGame(id))) === undefined) return;
    const version = snapshot?.actives[id]?.version;
    toast(version ? `Starting ${game.title} v${version}…` : `Starting ${game.title}…`);
    bumpStatus();
    await refresh();
  };

  const verify = async () => {
    clearResult(id);
    await startJob(backend.startVerify(id));
  };

  const startExport = async (to: string, what: string[]) => {
    if (what.length === 0) {
      toast("Choose at least one kind of asset to export.", "warn");
      return;
    }
    setDialog(null);
    clearResult(id);
    await startJob(backend.startExport(id, to, what));
  };

  const uninstall = async () => {
    setDialog(null);
    if ((await run(backend.uninstallGame(id))) === undefined) return;
    clearResult(id);
    toast("Game data removed.");
    bumpStatus();
  };

  const openFolder = (which: string) => void run(backend.openFolder(which));

  return {
    pendingIso: pendingIso !== null,
    dialog,
    setDialog,
    install: () => void install(),
    play: () => void play(),
    verify: () => void verify(),
    startExport: (to: string, what: string[]) => void startExport(to, what),
    uninstall: () => void uninstall(),
    openFolder,
    cancel: () => void run(backend.cancelJob()),
  };
}
