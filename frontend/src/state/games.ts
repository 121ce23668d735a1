import type { GameId } from "../backend/records";

export interface GameEntry {
  id: GameId;
  title: string;
  subtitle: string;
  accent: string;
  supported: boolean;
  logo: string | null;
  bg: string | null;
}

const images = import.meta.glob<string>(["../assets/*-logo.*", "../assets/*-bg.*"], {
  eager: true,
  import: "default",
});

function imageOf(id: GameId, kind: "logo" | "bg"): string | null {
  const prefix = `${id}-${kind}.`;
  const path = Object.keys(images).find((key) => key.slice(key.lastIndexOf("/") + 1).startsWith(prefix));
  return path === undefined ? null : (images[path] ?? null);
}

function entry(id: GameId, title: string, subtitle: string, accent: string, supported: boolean): GameEntry {
  return { id, title, subtitle, accent, supported, logo: imageOf(id, "logo"), bg: imageOf(id, "bg") };
}

export const games: readonly GameEntry[] = [
  entry("nr1", "Nimbus Raiders", "Nimbus Raiders", "#f28c28", true),
  entry("nr2", "Iron Tide", "Nimbus Raiders 2", "#4fb8ff", true),
  entry("nr3", "Glass Harbor", "Nimbus Raiders 3", "#ffcf3a", false),
  entry("nr4", "Last Orbit", "Nimbus: Last Orbit", "#e8433a", false),
];

export function gameEntry(id: GameId): GameEntry | undefined {
  return games.find((game) => game.id === id);
}
