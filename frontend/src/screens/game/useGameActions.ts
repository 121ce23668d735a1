import { useEffect, useState } from "react";
import type { JobKind } from "../../backend/records";
import type { GameEntry } from "../../state/games";
import { useJobView } from "../../state/jobView";
import { useLauncher } from "../../state/LauncherProvider";

export type GameDialog = "uninstall" | "export" | "reextract" | null;

// A job asked for on this screen: "asked" until its start command answers; "started" after a successful answer
// until the job's first event or outcome arrives, so that the progress panel neither blinks nor lets the panel
// from before the job (Play) show in between. A page that hears no events would wait for those for good, so
// there it ends at once.
type PendingJob = { kind: JobKind; phase: "asked" | "started" } | null;

export type GameActions = ReturnType<typeof useGameActions>;

export function useGameActions(game: GameEntry) {
  const { backend, run, toast, clearResult, bumpStatus, refresh, snapshot, results, listening } = useLauncher();
  const [pendingJob, setPendingJob] = useState<PendingJob>(null);
  const [dialog, setDialog] = useState<GameDialog>(null);
  const id = game.id;
  const jobShown = useJobView()?.game === id;
  const result = results[id];

  useEffect(() => {
    if (pendingJob?.phase === "started" && (jobShown || result || !listening)) setPendingJob(null);
  }, [pendingJob, jobShown, result, listening]);

  // The whole page is busy from the request on, not only from the job's first event.
  const startJob = async (kind: JobKind, start: () => Promise<number>) => {
    setPendingJob({ kind, phase: "asked" });
    const job = await run(start());
    setPendingJob(job === undefined ? null : { kind, phase: "started" });
    if (job !== undefined) void refresh();
  };

  const install = async () => {
    const iso = await run(backend.pickIso());
    if (!iso) return;
    clearResult(id);
    await startJob("extract", () => backend.startExtract(id, iso));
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
    await startJob("verify", () => backend.startVerify(id));
  };

  const startExport = async (to: string, what: string[]) => {
    if (what.length === 0) {
      toast("Choose at least one kind of asset to export.", "warn");
      return;
    }
    setDialog(null);
    clearResult(id);
    await startJob("export", () => backend.startExport(id, to, what));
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
    pendingJob: pendingJob?.kind ?? null,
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
