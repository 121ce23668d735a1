import type { GameStatus } from "../../backend/records";
import { formatBytes, formatDiscSerial } from "../../state/format";
import { actionPanelOf, discCodes, errorResultOf, exportResultOf, statusChipOf } from "../../state/gamePanel";
import type { GameEntry } from "../../state/games";
import { useJobView } from "../../state/jobView";
import { useLauncher } from "../../state/LauncherProvider";
import { Backdrop } from "../../widgets/Backdrop";
import { StatusChip } from "../../widgets/StatusChip";
import { ErrorPanel } from "../advice/ErrorPanel";
import { ExportResultPanel } from "../advice/ExportResultPanel";
import { VersionPicker } from "../builds/VersionPicker";
import { GameDialogs } from "./GameDialogs";
import { DataUpdateNotice, InstallNote, VersionNotice } from "./Notices";
import { ProgressPanel } from "./ProgressPanel";
import { ReadyRow } from "./ReadyRow";
import { useGameActions } from "./useGameActions";
import { useGameStatus } from "./useGameStatus";
import { useShownJob } from "./useShownJob";
import "./game.css";

function installLine(status: GameStatus | undefined): string | null {
  const info = status?.installed ? status.info : null;
  if (!info) return null;
  const line = `${formatDiscSerial(info.disc)} · ${info.files} files · ${formatBytes(info.bytes)}`;
  return info.ntsc_only ? `${line} · NTSC-only` : line;
}

export function GameScreen({ game, go }: { game: GameEntry; go: (path: string) => void }) {
  const { snapshot, results, clearResult } = useLauncher();
  const anyJob = useJobView();
  const { status, settled, current } = useGameStatus(game.id);
  const actions = useGameActions(game);
  const id = game.id;
  const job = useShownJob(anyJob?.game === id ? anyJob : null, current);
  const result = results[id];
  const installed = status?.installed ?? false;
  const stale = status?.stale ?? false;
  const running = (status?.running ?? false) || snapshot?.game_running === id;
  const active = snapshot?.actives[id];
  const chip = statusChipOf({ job, running, installed, stale });
  const panel = actionPanelOf({
    job,
    pendingJob: actions.pendingJob,
    result,
    buildUsable: active !== undefined && active.problem === null,
    installed,
    stale,
  });
  // Until both answers are in, only a running job or an outcome may be shown; a status that could not be
  // fetched counts as answered, and the panel follows from the snapshot alone.
  const known = snapshot !== null && settled;
  const line = installLine(status);

  const panels = {
    progress: () => <ProgressPanel job={job} kind={job?.kind ?? actions.pendingJob ?? "extract"} onCancel={actions.cancel} />,
    "export-result": () => (
      <ExportResultPanel
        result={exportResultOf(result)!}
        onOpenFolder={() => actions.openFolder(`export:${id}`)}
        onOpenLogs={() => actions.openFolder("logs")}
        onAgain={() => actions.setDialog("export")}
        onDismiss={() => clearResult(id)}
      />
    ),
    error: () => (
      <ErrorPanel
        result={errorResultOf(result)!}
        installed={installed}
        onPickAnother={actions.install}
        onReextract={() => actions.setDialog("reextract")}
        onDismiss={() => clearResult(id)}
      />
    ),
    "data-update": () => <DataUpdateNotice status={status!} onReextract={actions.install} />,
    ready: () => (
      <ReadyRow
        running={running}
        onPlay={actions.play}
        onOpenData={() => actions.openFolder(`game:${id}`)}
        onVerify={actions.verify}
        onExport={() => actions.setDialog("export")}
        onReextract={() => actions.setDialog("reextract")}
        onUninstall={() => actions.setDialog("uninstall")}
      />
    ),
    install: () => <InstallNote discCode={discCodes[id] ?? "NTSC-U"} onInstall={actions.install} />,
    "version-notice": () => (
      <VersionNotice problem={active?.problem ?? null} onManage={() => go(`settings/versions/official/${id}`)} />
    ),
  };
  const showPanel = known || panel === "progress" || panel === "export-result" || panel === "error";

  return (
    <section className="game-screen" data-screen="game" aria-labelledby="game-title">
      <Backdrop game={game} mode={installed ? "color" : "grey"} />
      <div className="game-content">
        <div className="game-identity">
          <StatusChip tone={chip.tone}>{chip.text}</StatusChip>
          <h1 id="game-title">{game.title}</h1>
          {line && <p className="game-install-line mono">{line}</p>}
        </div>
        <div className={`game-side${panel === "progress" ? " is-progress" : ""}`}>
          <VersionPicker game={game} disabled={running || job !== null || actions.pendingJob !== null} go={go} />
          {showPanel && (
            <div key={panel}>
              {panels[panel]()}
            </div>
          )}
        </div>
      </div>
      <GameDialogs game={id} status={status} actions={actions} />
    </section>
  );
}
