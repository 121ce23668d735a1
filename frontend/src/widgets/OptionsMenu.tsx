import { useEffect, useId, useRef } from "react";
import { pointMenu, walkMenu } from "./focus";
import { Icon, type IconName } from "./icons";
import { usePopup } from "./usePopup";

export interface MenuItem {
  icon: IconName;
  label: string;
  onSelect: () => void;
  danger?: boolean;
  disabled?: boolean;
}

export function OptionsMenu({ label, items, icon = "more" }: { label: string; items: MenuItem[]; icon?: IconName }) {
  const { open, setOpen, close, root, button } = usePopup<HTMLDivElement, HTMLButtonElement>();
  const menuId = useId();
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (open) list.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  }, [open]);

  return (
    <div className="options-menu" ref={root} onKeyDown={open ? (event) => walkMenu(event, list.current) : undefined}>
      {open && (
        <ul className="options-list plate" role="menu" id={menuId} aria-label={label} ref={list} onMouseMove={pointMenu}>
          {items.map((item) => (
            <li key={item.label} role="none">
              <button
                type="button"
                role="menuitem"
                className={`options-item${item.danger ? " is-danger" : ""}`}
                disabled={item.disabled}
                data-harmful={item.danger || undefined}
                onClick={() => {
                  close();
                  item.onSelect();
                }}
              >
                <Icon name={item.icon} />
                {item.label}
              </button>
            </li>
          ))}
        </ul>
      )}
      <button
        ref={button}
        type="button"
        className="btn btn-ghost btn-square"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen(!open)}
      >
        <Icon name={icon} />
      </button>
    </div>
  );
}
