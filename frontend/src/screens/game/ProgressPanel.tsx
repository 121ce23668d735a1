import { useEffect, useState } from "react";
import type { JobKind } from "../../backend/records";
import { formatDiscSerial } from "../../state/format";
import type { JobView } from "../../state/launcherState";
import { amountLine, jobFraction, percentText, progressHeading, stageMarks, stagesOf } from "../../state/progress";
import { Icon } from "../../widgets/icons";
import { ProgressBar } from "../../widgets/ProgressBar";

// Re-draws once a second so the time left keeps moving between progress events.
function useNow(intervalMs: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

// `job` is null between asking for a job (choosing a disc image, confirming an export) and its first event;
// `kind` is the kind of job asked for.
export function ProgressPanel({ job, kind, onCancel }: { job: JobView | null; kind: JobKind; onCancel: () => void }) {
  const now = useNow(1000);
  const stages = stagesOf(kind);
  const marks = stageMarks(stages, job?.stage ?? null);
  const fraction = jobFraction(job);
  const heading = progressHeading(kind);
  const disc = job?.disc;
  return (
    <section className="panel progress-panel plate panel-enter" aria-label={heading}>
      <header className="progress-head">
        <h2>{heading}</h2>
        {disc && (
          <span className="progress-disc mono">
            <Icon name="disc" />
            {`${formatDiscSerial(disc.serial)} · ${disc.region} v${disc.version}`}
          </span>
        )}
      </header>
      <ol className="stage-list">
        {stages.map((entry, i) => (
          <li key={entry.stage} className={`stage is-${marks[i]}`} aria-current={marks[i] === "active" ? "step" : undefined}>
            <span className="stage-mark" aria-hidden="true">
              {marks[i] === "done" ? <Icon name="check" /> : i + 1}
            </span>
            {entry.label}
          </li>
        ))}
      </ol>
      <div className="progress-numbers">
        <span className="progress-percent">{percentText(fraction)}</span>
        <span className="progress-amount">{amountLine(job, kind, now)}</span>
      </div>
      <ProgressBar value={fraction} indeterminate={!job || job.stage === null} label={heading} />
      <footer className="progress-foot">
        {job?.file ? (
          <span className="progress-file mono" title={job.file}>
            {job.file}
          </span>
        ) : (
          <span className="progress-file muted">Starting…</span>
        )}
        <button type="button" className="btn btn-ghost btn-sm" disabled={!job} onClick={onCancel}>
          Cancel
        </button>
      </footer>
    </section>
  );
}
