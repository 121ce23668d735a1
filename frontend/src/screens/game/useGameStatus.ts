import { useEffect, useState } from "react";
import type { GameId, GameStatus } from "../../backend/records";
import { errorText } from "../../state/format";
import { useLauncher } from "../../state/LauncherProvider";

// The shown game's status, fetched again whenever something that changes it has happened.
export function useGameStatus(game: GameId): GameStatus | undefined {
  const { backend, snapshot, statusTick, toast } = useLauncher();
  const [status, setStatus] = useState<GameStatus>();
  const gameRunning = snapshot?.game_running ?? null;
  const activeId = snapshot?.settings.active_versions[game]?.id ?? null;
  useEffect(() => {
    let shown = true;
    backend.gameStatus(game).then(
      (answer) => shown && setStatus(answer),
      (error: unknown) => shown && toast(errorText(error), "warn"),
    );
    return () => {
      shown = false;
    };
  }, [backend, game, statusTick, gameRunning, activeId, toast]);
  return status;
}
