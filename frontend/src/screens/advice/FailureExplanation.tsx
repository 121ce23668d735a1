import type { ErrorAdvice } from "../../state/advice";
import { Icon } from "../../widgets/icons";

// The head of every failure panel: the code line, the plain explanation, and the core's own words folded away.
interface FailureExplanationProps {
  codeLine: string;
  disc?: string | null;
  advice: ErrorAdvice;
  message: string;
}

export function FailureExplanation({ codeLine, disc, advice, message }: FailureExplanationProps) {
  return (
    <>
      <header className="error-head">
        <Icon name="warn" className="error-icon" />
        <span className="error-code">{codeLine}</span>
        {disc && <span className="error-disc mono">{disc}</span>}
      </header>
      <h2>{advice.title}</h2>
      <p className="error-hint">{advice.hint}</p>
      <details className="failure-details">
        <summary>Details</summary>
        <code>{message}</code>
      </details>
    </>
  );
}
