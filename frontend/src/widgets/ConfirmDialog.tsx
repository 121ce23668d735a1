import { useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { keyOf, useFocusTrap } from "./focus";

export interface ConfirmDialogProps {
  title: string;
  children: ReactNode;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

// A key held down since before the dialog opened repeats into it: only a fresh press of Enter or Space confirms.
function refuseRepeat(event: KeyboardEvent<HTMLButtonElement>) {
  const key = keyOf(event);
  if (event.repeat && (key === "Enter" || key === " ")) event.preventDefault();
}

export function ConfirmDialog({ title, children, confirmLabel, danger = false, onConfirm, onClose }: ConfirmDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const confirm = useRef<HTMLButtonElement>(null);
  useFocusTrap(dialog, onClose);
  // Placed clear of the notices shown as it opens, the dialog then stays where it is under the pointer: later
  // notices show above it.
  const [noticesEnd] = useState(() => getComputedStyle(document.documentElement).getPropertyValue("--notices-end"));
  useEffect(() => confirm.current?.focus(), []);
  return createPortal(
    <div
      className="dialog-scrim"
      style={{ "--notices-end": noticesEnd || "0px" } as CSSProperties}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} className="dialog plate" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{title}</h2>
        <div className="dialog-content">{children}</div>
        <div className="dialog-buttons">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button
            ref={confirm}
            type="button"
            className={`btn ${danger ? "btn-danger" : "btn-primary"}`}
            data-harmful={danger || undefined}
            onKeyDown={refuseRepeat}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
