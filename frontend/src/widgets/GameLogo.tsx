import type { GameEntry } from "../state/games";

export function GameLogo({ game, className }: { game: GameEntry; className?: string }) {
  const classes = `game-logo${className ? ` ${className}` : ""}`;
  if (game.logo) return <img className={classes} src={game.logo} alt={game.title} draggable={false} />;
  return (
    <span className={`${classes} game-wordmark`} style={{ color: game.accent }}>
      {game.title}
    </span>
  );
}
