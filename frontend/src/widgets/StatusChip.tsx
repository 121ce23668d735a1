import type { ReactNode } from "react";
import type { ChipTone } from "../state/gamePanel";

export function StatusChip({ tone, children }: { tone: ChipTone; children: ReactNode }) {
  return <span className={`chip status-chip tone-${tone}`}>{children}</span>;
}
