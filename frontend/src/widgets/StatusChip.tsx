import type { ReactNode } from "react";

export type ChipTone = "ok" | "warn" | "busy" | "off";

export function StatusChip({ tone, children }: { tone: ChipTone; children: ReactNode }) {
  return <span className={`chip status-chip tone-${tone}`}>{children}</span>;
}
