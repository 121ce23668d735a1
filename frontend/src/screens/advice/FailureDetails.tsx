// The core's own words, folded away under the plain explanation.
export function FailureDetails({ message }: { message: string }) {
  return (
    <details className="failure-details">
      <summary>Details</summary>
      <code>{message}</code>
    </details>
  );
}
