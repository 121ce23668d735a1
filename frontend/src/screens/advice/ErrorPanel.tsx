import { extractErrorAdvice, launchExitAdvice } from "../../state/advice";
import { formatDiscSerial } from "../../state/format";
import type { JobResult } from "../../state/launcherState";
import { useLauncher } from "../../state/LauncherProvider";
import { Icon } from "../../widgets/icons";
import { FailureExplanation } from "./FailureExplanation";

interface ErrorPanelProps {
  result: JobResult;
  installed: boolean;
  onPickAnother: () => void;
  onReextract: () => void;
  onDismiss: () => void;
}

function codeLine(result: JobResult): string {
  if (result.kind !== "launch") return `Error ${result.code}`;
  return result.code < 0 ? "Game stopped" : `Game exit ${result.code}`;
}

export function ErrorPanel({ result, installed, onPickAnother, onReextract, onDismiss }: ErrorPanelProps) {
  const { backend, run } = useLauncher();
  const launch = result.kind === "launch";
  const advice = launch ? launchExitAdvice(result.code) : extractErrorAdvice(result.code, result.disc, result.message);
  const log = launch ? result.log : null;
  const openLogs = async (path: string) => {
    // A log that cannot be shown by itself is still in the logs folder.
    try {
      await backend.openLog(path);
    } catch {
      await run(backend.openFolder("logs"));
    }
  };
  const reextract = result.kind === "verify" || (launch && advice.reextract) || (!launch && installed && !advice.pickAnother);
  const main = launch && !advice.reextract
    ? null
    : reextract
      ? { label: "Re-extract", onClick: onReextract }
      : { label: advice.pickAnother ? "Choose another ISO" : "Try again", onClick: onPickAnother };
  return (
    <section className="panel error-panel plate panel-enter" aria-label={advice.title}>
      <FailureExplanation
        codeLine={codeLine(result)}
        disc={result.disc && `${formatDiscSerial(result.disc.serial)} · ${result.disc.region} v${result.disc.version}`}
        advice={advice}
        message={result.message}
      />
      <div className="panel-buttons">
        <button type="button" className="btn btn-ghost" onClick={onDismiss}>
          {installed ? "Dismiss" : "Back"}
        </button>
        {log && (
          <button type="button" className="btn btn-ghost" onClick={() => void openLogs(log)}>
            <Icon name="folder" />
            Open logs
          </button>
        )}
        {main && (
          <button type="button" className="btn btn-primary" onClick={main.onClick}>
            {main.label}
          </button>
        )}
      </div>
    </section>
  );
}
