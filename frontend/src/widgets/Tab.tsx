import type { CSSProperties, ReactNode } from "react";

interface TabProps {
  selected: boolean;
  onSelect: () => void;
  className?: string;
  style?: CSSProperties;
  title?: string;
  disabled?: boolean;
  children: ReactNode;
}

// One tab of a `role="tablist"` row; the row's routes decide which one is selected.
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
