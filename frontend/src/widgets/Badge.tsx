import type { ReactNode } from "react";

export type BadgeTone = "plain" | "ok" | "accent" | "later";

export function Badge({ tone = "plain", children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`badge${tone === "plain" ? "" : ` badge-${tone}`}`}>{children}</span>;
}
