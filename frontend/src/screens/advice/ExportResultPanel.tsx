import { exportErrorAdvice } from "../../state/advice";
import type { JobResult } from "../../state/launcherState";
import { Icon } from "../../widgets/icons";
import { PathText } from "../../widgets/PathText";
import { FailureExplanation } from "./FailureExplanation";

interface ExportResultPanelProps {
  result: JobResult;
  onOpenFolder: () => void;
  onOpenLogs: () => void;
  onAgain: () => void;
  onDismiss: () => void;
}

const exportedPrefix = "Exported to ";

export function ExportResultPanel({ result, onOpenFolder, onOpenLogs, onAgain, onDismiss }: ExportResultPanelProps) {
  if (result.status === "ok") {
    const folder = result.message.startsWith(exportedPrefix) ? result.message.slice(exportedPrefix.length) : result.message;
    return (
      <section className="panel export-panel plate panel-enter" aria-label="Assets exported">
        <h2>Assets exported</h2>
        <p>PNG textures, WAV audio, glTF models and levels, and JSON tables and text, each with notes on the original data.</p>
        <PathText className="path-field" path={folder} />
        <div className="panel-buttons">
          <button type="button" className="btn btn-ghost" onClick={onDismiss}>
            Dismiss
          </button>
          <button type="button" className="btn btn-primary" onClick={onOpenFolder}>
            <Icon name="folder" />
            Open folder
          </button>
        </div>
      </section>
    );
  }
  const advice = exportErrorAdvice(result.code, result.message);
  return (
    <section className="panel error-panel export-error-panel plate panel-enter" aria-label={advice.title}>
      <FailureExplanation codeLine={`Export error ${result.code}`} advice={advice} message={result.message} />
      <div className="panel-buttons">
        <button type="button" className="btn btn-ghost" onClick={onDismiss}>
          Dismiss
        </button>
        <button type="button" className="btn btn-ghost" onClick={onOpenLogs}>
          Open logs
        </button>
        <button type="button" className="btn btn-primary" onClick={onAgain}>
          {advice.pickAnother ? "Choose another folder" : "Try again"}
        </button>
      </div>
    </section>
  );
}
