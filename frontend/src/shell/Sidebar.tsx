import type { CSSProperties } from "react";
import { games } from "../state/games";
import { routedGame } from "../state/routes";
import { GameLogo } from "../widgets/GameLogo";
import { Icon } from "../widgets/icons";

export function Sidebar({ parts, go }: { parts: readonly string[]; go: (path: string) => void }) {
  const shown = routedGame(parts);
  const settingsShown = parts[0] === "settings";
  return (
    <nav className="sidebar" aria-label="Games">
      <ul className="sidebar-games">
        {games.map((game) => (
          <li key={game.id}>
            <button
              type="button"
              className={`sidebar-game${game.supported ? "" : " is-later"}`}
              style={{ "--accent": game.accent } as CSSProperties}
              title={game.supported ? game.title : `${game.title} — coming later`}
              aria-current={shown === game.id ? "page" : undefined}
              onClick={() => go(`game/${game.id}`)}
            >
              <GameLogo game={game} className="sidebar-logo" />
            </button>
          </li>
        ))}
      </ul>
      <div className="sidebar-foot">
        <button
          type="button"
          className="sidebar-icon"
          aria-label="Settings"
          title="Settings"
          aria-current={settingsShown ? "page" : undefined}
          onClick={() => go("settings/folders")}
        >
          <Icon name="settings" />
        </button>
        <button
          type="button"
          className="sidebar-icon"
          aria-label="Help"
          title="Help"
          aria-current={parts[0] === "help" ? "page" : undefined}
          onClick={() => go("help")}
        >
          <Icon name="help" />
        </button>
      </div>
    </nav>
  );
}
