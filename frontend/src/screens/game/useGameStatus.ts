import { useEffect, useState } from "react";
import type { GameId, GameStatus } from "../../backend/records";
import { errorText } from "../../state/format";
import { useLauncher } from "../../state/LauncherProvider";

export interface GameStatusView {
  // The last answer; absent until the first one.
  status: GameStatus | undefined;
  // The first fetch has answered or failed: the screen may decide what to offer.
  settled: boolean;
}

// The shown game's status, fetched again whenever something that changes it has happened.
export function useGameStatus(game: GameId): GameStatusView {
  const { backend, snapshot, statusTick, toast } = useLauncher();
  const [view, setView] = useState<GameStatusView>({ status: undefined, settled: false });
  // The snapshot comes first; until then nothing about the game is known.
  const ready = snapshot !== null;
  const gameRunning = snapshot?.game_running ?? null;
  const activeId = snapshot?.settings.active_versions[game]?.id ?? null;
  useEffect(() => {
    if (!ready) return;
    let shown = true;
    backend.gameStatus(game).then(
      (status) => shown && setView({ status, settled: true }),
      (error: unknown) => {
        if (!shown) return;
        toast(errorText(error), "warn");
        // The last status stays; a screen that never had one goes on without it.
        setView((last) => (last.settled ? last : { status: undefined, settled: true }));
      },
    );
    return () => {
      shown = false;
    };
  }, [backend, game, ready, statusTick, gameRunning, activeId, toast]);
  return view;
}
