import { Icon, type IconName } from "./icons";

// A small square button whose only content is its icon; the label is its name and tooltip. A `harmful` one
// deletes or forgets something, and the page never hands it the focus on its own.
export function IconButton({
  label,
  icon,
  disabled = false,
  spinning = false,
  harmful = false,
  onClick,
}: {
  label: string;
  icon: IconName;
  disabled?: boolean;
  spinning?: boolean;
  harmful?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm btn-icon"
      title={label}
      aria-label={label}
      disabled={disabled}
      data-harmful={harmful || undefined}
      onClick={onClick}
    >
      <Icon name={spinning ? "spinner" : icon} className={spinning ? "spin" : undefined} />
    </button>
  );
}
