import { useCallback, useEffect, useState } from "react";
import type { ReleaseInfo } from "../../backend/records";
import { errorText } from "../../state/format";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";

export function useReleaseList(game: GameEntry, enabled: boolean) {
  const { backend } = useLauncher();
  const [releases, setReleases] = useState<ReleaseInfo[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = useCallback(
    async (shown: () => boolean = () => true) => {
      setLoading(true);
      setError(null);
      try {
        const list = await backend.officialReleases(game.id);
        if (shown()) setReleases(list);
      } catch (failure) {
        // The old list stays under the message, so a flaky network does not empty the table.
        if (shown()) setError(errorText(failure));
      }
      if (shown()) setLoading(false);
    },
    [backend, game.id],
  );
  // Loaded when the tab opens with the feed on and whenever the feed is turned on; new names wait for Refresh.
  useEffect(() => {
    if (!enabled) return;
    let shown = true;
    void load(() => shown);
    return () => {
      shown = false;
    };
  }, [enabled, load]);
  return { releases, error, loading, load };
}
