export function ProgressBar({ value, indeterminate = false, label }: { value: number; indeterminate?: boolean; label: string }) {
  const filled = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div
      className={`progress${indeterminate ? " progress-indeterminate" : ""}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(filled * 100)}
    >
      <div className="progress-track">
        <div className="progress-fill" style={indeterminate ? undefined : { width: `${filled * 100}%` }} />
      </div>
    </div>
  );
}
