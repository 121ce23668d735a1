import type { CSSProperties } from "react";
import { managedGames, shownGame, shownSource, versionSources } from "../../state/builds";
import { useLauncher } from "../../state/LauncherProvider";
import { Badge } from "../../widgets/Badge";
import { Tab, TabRow } from "../../widgets/Tab";
import { DevelopmentBuildsTab } from "./DevelopmentBuildsTab";
import { OfficialReleasesTab } from "./OfficialReleasesTab";
import "./builds.css";

interface VersionManagementProps {
  source: string | undefined;
  game: string | undefined;
  go: (path: string) => void;
}

export function VersionManagement({ source: routeSource, game: routeGame, go }: VersionManagementProps) {
  const { snapshot } = useLauncher();
  const tabs = managedGames(snapshot);
  const game = shownGame(tabs, routeGame);
  const source = shownSource(routeSource);
  // The tabs depend on the snapshot, and so do both lists.
  if (!snapshot || !game) return null;
  return (
    <div className="version-management">
      <TabRow label="Game" className="game-tabs">
        {tabs.map((entry) => (
          <Tab
            key={entry.id}
            selected={entry.id === game.id}
            className="game-tab"
            style={{ "--accent": entry.accent } as CSSProperties}
            onSelect={() => go(`settings/versions/${source}/${entry.id}`)}
          >
            {entry.title}
          </Tab>
        ))}
      </TabRow>
      <TabRow label="Source" className="source-tabs">
        {versionSources.map((tab) => (
          <Tab
            key={tab.id}
            selected={tab.id === source}
            className="source-tab"
            title={tab.tooltip}
            disabled={!tab.enabled}
            onSelect={() => go(`settings/versions/${tab.id}/${game.id}`)}
          >
            {tab.label}
            {!tab.enabled && <Badge tone="later">Coming later</Badge>}
          </Tab>
        ))}
      </TabRow>
      {source === "official" ? (
        <OfficialReleasesTab key={game.id} game={game} />
      ) : (
        <DevelopmentBuildsTab key={game.id} game={game} />
      )}
    </div>
  );
}
