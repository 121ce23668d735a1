import { useCallback, useEffect, useState } from "react";
import { gameEntry, games, type GameEntry } from "./games";

export function routeParts(fragment: string): string[] {
  let route = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  if (route.startsWith("/")) route = route.slice(1);
  if (route === "") route = "game/nr1";
  return route.split("/").filter((part) => part !== "");
}

export type Screen =
  | { kind: "folders" }
  | { kind: "versions"; source: string | undefined; game: string | undefined }
  | { kind: "help" }
  | { kind: "game"; game: GameEntry; offered: boolean };

// `playable` is the snapshot's list, or empty while the snapshot is not known.
export function screenOf(parts: readonly string[], playable: readonly string[]): Screen {
  const [section, second, third, fourth] = parts;
  if (section === "settings") {
    return second === "versions" ? { kind: "versions", source: third, game: fourth } : { kind: "folders" };
  }
  if (section === "help") return { kind: "help" };
  const game = (second === undefined ? undefined : gameEntry(second)) ?? games[0]!;
  return { kind: "game", game, offered: game.supported || playable.includes(game.id) };
}

// The game the sidebar marks: only one that the route names itself.
export function routedGame(parts: readonly string[]): string | undefined {
  const [section, second] = parts;
  if (section === "settings" || section === "help" || second === undefined) return undefined;
  return gameEntry(second)?.id;
}

export function useHashRoute() {
  const [parts, setParts] = useState(() => routeParts(window.location.hash));
  useEffect(() => {
    const follow = () => setParts(routeParts(window.location.hash));
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  const go = useCallback((path: string) => {
    window.location.hash = `#/${path}`;
  }, []);
  return { parts, go };
}
