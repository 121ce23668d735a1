import { useEffect, useState } from "react";
import type { GameId, GameStatus } from "../../backend/records";
import { errorText } from "../../state/format";
import { useLauncher } from "../../state/LauncherProvider";

// The shown game's status, fetched again whenever something that changes it has happened.
export function useGameStatus(game: GameId): GameStatus | undefined {
  const { backend, snapshot, statusTick, toast } = useLauncher();
  const [status, setStatus] = useState<GameStatus>();
  // The snapshot comes first; until then nothing about the game is known.
  const ready = snapshot !== null;
  const gameRunning = snapshot?.game_running ?? null;
  const activeId = snapshot?.settings.active_versions[game]?.id ?? null;
  useEffect(() => {
    if (!ready) return;
    let shown = true;
    backend.gameStatus(game).then(
      (answer) => shown && setStatus(answer),
      (error: unknown) => shown && toast(errorText(error), "warn"),
    );
    return () => {
      shown = false;
    };
  }, [backend, game, ready, statusTick, gameRunning, activeId, toast]);
  return status;
}
