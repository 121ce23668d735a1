import type { CSSProperties, ReactNode } from "react";
import { walkTabs } from "./focus";

interface TabProps {
  selected: boolean;
  onSelect: () => void;
  className?: string;
  style?: CSSProperties;
  title?: string;
  disabled?: boolean;
  children: ReactNode;
}

// One tab of a `TabRow`; the row's routes decide which one is selected.
export function Tab({ selected, onSelect, className, style, title, disabled, children }: TabProps) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      className={className ? `tab ${className}` : "tab"}
      style={style}
      title={title}
      disabled={disabled}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}

// A `role="tablist"` row of tabs, which the arrow keys walk.
export function TabRow({ label, className, children }: { label: string; className: string; children: ReactNode }) {
  return (
    <div className={`tab-row ${className}`} role="tablist" aria-label={label} onKeyDown={walkTabs}>
      {children}
    </div>
  );
}
