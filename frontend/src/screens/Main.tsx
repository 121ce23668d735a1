import type { Screen } from "../state/routes";
import { Backdrop } from "../widgets/Backdrop";

// Stands in for the screens until they are built; each route shows which screen it leads to.
export function Main({ screen }: { screen: Screen; go: (path: string) => void }) {
  const label =
    screen.kind === "game"
      ? `${screen.game.title}${screen.offered ? "" : " — coming later"}`
      : screen.kind === "versions"
        ? "Version Management"
        : screen.kind === "folders"
          ? "Settings"
          : "Help";
  return (
    <section className="placeholder" key={screen.kind === "game" ? screen.game.id : screen.kind}>
      {screen.kind === "game" && <Backdrop game={screen.game} mode={screen.offered ? "grey" : "blur"} />}
      <h1 data-screen={screen.kind}>{label}</h1>
    </section>
  );
}
