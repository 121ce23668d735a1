import { useEffect, useState } from "react";
import type { GameId, GameStatus } from "../../backend/records";
import { errorText } from "../../state/format";
import { useLauncher } from "../../state/LauncherProvider";

export interface GameStatusView {
  // The last answer; absent until the first one.
  status: GameStatus | undefined;
  // The first fetch has answered or failed: the screen may decide what to offer.
  settled: boolean;
  // The fetch that followed the latest change of `statusTick` has answered or failed.
  current: boolean;
}

interface Fetched {
  status: GameStatus | undefined;
  // The `statusTick` the last settled fetch was made for; null until the first has settled.
  tick: number | null;
}

// The shown game's status, fetched again whenever something that changes it has happened.
export function useGameStatus(game: GameId): GameStatusView {
  const { backend, snapshot, statusTick, toast } = useLauncher();
  const [fetched, setFetched] = useState<Fetched>({ status: undefined, tick: null });
  // The snapshot comes first; until then nothing about the game is known.
  const ready = snapshot !== null;
  const gameRunning = snapshot?.game_running ?? null;
  const activeId = snapshot?.settings.active_versions[game]?.id ?? null;
  useEffect(() => {
    if (!ready) return;
    let shown = true;
    backend.gameStatus(game).then(
      (status) => shown && setFetched({ status, tick: statusTick }),
      (error: unknown) => {
        if (!shown) return;
        toast(errorText(error), "warn");
        // The last status stays; a screen that never had one goes on without it.
        setFetched((last) => ({ status: last.status, tick: statusTick }));
      },
    );
    return () => {
      shown = false;
    };
  }, [backend, game, ready, statusTick, gameRunning, activeId, toast]);
  return { status: fetched.status, settled: fetched.tick !== null, current: fetched.tick === statusTick };
}
