import type { GameEntry } from "../../state/games";
import { Backdrop } from "../../widgets/Backdrop";
import { GameLogo } from "../../widgets/GameLogo";

export function ComingLater({ game }: { game: GameEntry }) {
  return (
    <section className="coming-later" data-screen="coming-later" aria-labelledby="coming-later-title">
      <Backdrop game={game} mode="blur" />
      <div className="coming-later-content">
        <h1 id="coming-later-title" className="coming-later-logo">
          <GameLogo game={game} />
        </h1>
        <div className="coming-later-plate plate plate-riveted">
          <h2>{game.subtitle}</h2>
          <p>
            <b>Coming later</b>
          </p>
          <p className="muted">
            {`Kestrun is rebuilding the first game from the ground up. ${game.title} support follows once Nimbus Raiders is complete.`}
          </p>
        </div>
      </div>
    </section>
  );
}
