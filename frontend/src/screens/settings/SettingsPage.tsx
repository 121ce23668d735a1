import { Tab, TabRow } from "../../widgets/Tab";
import { VersionManagement } from "../builds/VersionManagement";
import { FoldersTab } from "./FoldersTab";
import "./settings.css";

const settingsTabs = [
  { id: "folders", label: "Folders" },
  { id: "versions", label: "Version Management" },
] as const;

interface SettingsPageProps {
  tab: "folders" | "versions";
  source?: string | undefined;
  game?: string | undefined;
  go: (path: string) => void;
}

export function SettingsPage({ tab, source, game, go }: SettingsPageProps) {
  return (
    <section className="page settings-page" data-screen="settings" aria-labelledby="settings-title">
      <div className="page-inner">
        <header className="page-head">
          <h1 id="settings-title">Settings</h1>
          <TabRow label="Settings" className="page-tabs">
            {settingsTabs.map((entry) => (
              <Tab key={entry.id} selected={entry.id === tab} onSelect={() => go(`settings/${entry.id}`)}>
                {entry.label}
              </Tab>
            ))}
          </TabRow>
        </header>
        {tab === "versions" ? <VersionManagement source={source} game={game} go={go} /> : <FoldersTab />}
      </div>
    </section>
  );
}
