import { useState, type CSSProperties } from "react";
import type { GameEntry } from "../state/games";
import { BackdropScene } from "./BackdropScene";

export type BackdropMode = "color" | "grey" | "blur";

// Fills its screen behind the content: the game's own picture, or a drawn scene in its colour.
export function Backdrop({ game, mode }: { game: GameEntry; mode: BackdropMode }) {
  const [broken, setBroken] = useState(false);
  const image = broken ? null : game.bg;
  return (
    <div className={`backdrop backdrop-${mode}`} style={{ "--accent": game.accent } as CSSProperties} aria-hidden="true">
      {image ? (
        <img className="backdrop-art" src={image} alt="" draggable={false} onError={() => setBroken(true)} />
      ) : (
        <BackdropScene accent={game.accent} />
      )}
      <div className="backdrop-hexes" />
      <div className="backdrop-shade" />
    </div>
  );
}
