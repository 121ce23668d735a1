import type { SVGProps } from "react";

// Line icons drawn on a 24 × 24 grid in the current text colour; decorative unless given a title.
const paths = {
  check: "M5 12.5l4.5 4.5L19 7.5",
  warn: "M12 3.5l9.5 17h-19zM12 10v4.5M12 17.6v.4",
  info: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 11v6M12 7.6v.4",
  download: "M12 3.5v11M7.5 10l4.5 4.5l4.5-4.5M4.5 19.5h15",
  settings:
    "M12 8.5a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7M12 2.5l2 2.6l3.2-.6l.6 3.2l2.7 1.9l-1.5 2.9l1.5 2.9l-2.7 1.9l-.6 3.2l-3.2-.6l-2 2.6l-2-2.6l-3.2.6l-.6-3.2l-2.7-1.9l1.5-2.9l-1.5-2.9l2.7-1.9l.6-3.2l3.2.6z",
  help: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M9.5 9.5a2.6 2.6 0 1 1 3.6 2.4c-.8.4-1.1 1-1.1 1.8v.6M12 17.2v.4",
  minimize: "M6 12.5h12",
  maximize: "M6.5 6.5h11v11h-11z",
  close: "M6.5 6.5l11 11M17.5 6.5l-11 11",
  folder: "M3.5 6.5h6l2 2h9v10.5h-17z",
  disc: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 9.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5",
  caret: "M7 10l5 5l5-5",
  more: "M5.5 12h.01M12 12h.01M18.5 12h.01",
  external: "M13.5 4.5h6v6M19.5 4.5l-8 8M17.5 14v5.5h-13v-13H10",
  trash: "M4.5 6.5h15M9.5 6.5V4h5v2.5M6.5 6.5l1 13h9l1-13",
  refresh: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v3.5H16",
  play: "M8 5.5l11 6.5l-11 6.5z",
  spinner: "M12 3.5a8.5 8.5 0 1 1-8.5 8.5",
} as const;

export type IconName = keyof typeof paths;

export function Icon({ name, title, ...rest }: { name: IconName; title?: string } & SVGProps<SVGSVGElement>) {
  return (
    <svg
      className={`icon icon-${name}`}
      viewBox="0 0 24 24"
      width="1em"
      height="1em"
      fill="none"
      stroke="currentColor"
      strokeWidth={name === "more" ? 3.2 : 1.9}
      strokeLinecap="round"
      strokeLinejoin="round"
      role={title ? "img" : undefined}
      aria-hidden={title ? undefined : true}
      aria-label={title}
      {...rest}
    >
      <path d={paths[name]} />
    </svg>
  );
}
