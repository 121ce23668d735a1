// Shared screen styles come first so that each screen's own rules can refine them.
import "./screens.css";
import type { Screen } from "../state/routes";
import { ComingLater } from "./game/ComingLater";
import { GameScreen } from "./game/GameScreen";
import { HelpPage } from "./help/HelpPage";
import { SettingsPage } from "./settings/SettingsPage";

export function Main({ screen, go }: { screen: Screen; go: (path: string) => void }) {
  switch (screen.kind) {
    case "game":
      return screen.offered ? (
        <GameScreen key={screen.game.id} game={screen.game} go={go} />
      ) : (
        <ComingLater key={screen.game.id} game={screen.game} />
      );
    case "folders":
      return <SettingsPage tab="folders" go={go} />;
    case "versions":
      return <SettingsPage tab="versions" source={screen.source} game={screen.game} go={go} />;
    case "help":
      return <HelpPage />;
  }
}
