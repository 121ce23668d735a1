import { useState } from "react";
import type { OfficialSettings } from "../../backend/records";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";
import { Switch } from "../../widgets/Switch";

// Where the Official list reads from. The switch shows the answered state; the names are saved on demand.
export function ReleaseFeed({ game, feed }: { game: GameEntry; feed: OfficialSettings }) {
  const { backend } = useLauncher();
  const change = useSnapshotChange();
  const [owner, setOwner] = useState(feed.owner);
  const [repo, setRepo] = useState(feed.repo);
  const save = (enabled: boolean) => void change(backend.setOfficialConfig(game.id, enabled, owner.trim(), repo.trim()));
  return (
    <details className="release-feed card plate">
      <summary className="card-title">Release feed</summary>
      <p className="muted">GitHub repository this game's Official list reads from.</p>
      <div className="feed-fields">
        <label className="field">
          <span>Owner</span>
          <input value={owner} spellCheck={false} onChange={(event) => setOwner(event.currentTarget.value)} />
        </label>
        <label className="field">
          <span>Repository</span>
          <input value={repo} spellCheck={false} onChange={(event) => setRepo(event.currentTarget.value)} />
        </label>
      </div>
      <div className="feed-actions">
        <Switch checked={feed.enabled} onChange={save}>
          Enabled
        </Switch>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => save(feed.enabled)}>
          Save
        </button>
      </div>
    </details>
  );
}
