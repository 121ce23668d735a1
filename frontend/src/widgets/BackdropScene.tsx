import { memo, useId } from "react";

export interface Star {
  x: number;
  y: number;
  r: number;
  opacity: number;
}

const fraction = (x: number) => x - Math.floor(x);

// The same sky at every visit: each star comes from its index alone.
export function starAt(i: number): Star {
  const n = (k: number) => fraction(Math.sin(i * 12.9898 + k * 78.233) * 43758.5453);
  return { x: 100 * n(1), y: 70 * n(2), r: 0.12 * (0.4 + 1.4 * n(3)), opacity: 0.25 + 0.6 * n(4) };
}

export const stars: readonly Star[] = Array.from({ length: 90 }, (_, i) => starAt(i));

const hexagon = "M50 4l40 23v46L50 96L10 73V27z";

export const BackdropScene = memo(function BackdropScene({ accent }: { accent: string }) {
  const id = useId();
  return (
    <div className="backdrop-art backdrop-scene">
      <svg className="scene-sky" viewBox="0 0 100 100" preserveAspectRatio="none">
        <defs>
          <linearGradient id={`${id}sky`} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#070b15" />
            <stop offset="0.6" stopColor="#0b1120" />
            <stop offset="1" stopColor={accent} stopOpacity="0.35" />
          </linearGradient>
        </defs>
        <rect width="100" height="100" fill={`url(#${id}sky)`} />
        {stars.map((star, i) => (
          <circle key={i} cx={star.x} cy={star.y} r={star.r} fill="#eaf0fa" opacity={star.opacity} />
        ))}
      </svg>
      <svg className="scene-planet" viewBox="0 0 100 100">
        <defs>
          <radialGradient id={`${id}planet`} cx="0.35" cy="0.3" r="0.75">
            <stop offset="0" stopColor={accent} />
            <stop offset="0.55" stopColor={accent} stopOpacity="0.55" />
            <stop offset="1" stopColor="#070b15" />
          </radialGradient>
        </defs>
        <circle cx="50" cy="50" r="48" fill={`url(#${id}planet)`} />
        <ellipse cx="50" cy="52" rx="49" ry="10" fill="none" stroke={accent} strokeOpacity="0.35" strokeWidth="1.2" />
      </svg>
      <svg className="scene-emblem" viewBox="0 0 100 100">
        <path d={hexagon} fill="none" stroke={accent} strokeWidth="5" />
        <circle cx="50" cy="50" r="17" fill="none" stroke={accent} strokeWidth="5" />
      </svg>
    </div>
  );
});
