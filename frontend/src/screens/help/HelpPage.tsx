import logo from "../../assets/kestrun-logo-480.png";
import { helpLinks } from "../../config/links";
import { useLauncher } from "../../state/LauncherProvider";
import { Badge } from "../../widgets/Badge";
import { Icon } from "../../widgets/icons";
import "./help.css";

export function HelpPage() {
  const { backend, snapshot, run } = useLauncher();
  return (
    <section className="page help-page" data-screen="help" aria-labelledby="help-title">
      <div className="page-inner">
        <header className="page-head">
          <h1 id="help-title">Help</h1>
        </header>
        <section className="card plate" aria-labelledby="getting-going-title">
          <h3 id="getting-going-title">Getting going</h3>
          <ol className="steps">
            <li>
              <b>Pick a game version.</b> Settings → Version Management → Development: install a build .zip (or add a build
              folder) and set it active.
            </li>
            <li>
              <b>Install via ISO.</b> Choose a disc image of your own Nimbus Raiders (US, VQXA-40117). It is read once.
            </li>
            <li>
              <b>Play.</b> The launcher starts Kestrun with your extracted data.
            </li>
          </ol>
        </section>
        <div className="link-grid">
          {helpLinks.map((link) => (
            <button key={link.title} type="button" className="link-card plate" onClick={() => void run(backend.openUrl(link.url))}>
              <span className="link-title">
                {link.title}
                <Icon name="external" />
              </span>
              <span className="muted">{link.text}</span>
              <Badge tone="later">Placeholder</Badge>
            </button>
          ))}
          <button type="button" className="link-card plate" onClick={() => void run(backend.openFolder("logs"))}>
            <span className="link-title">
              <Icon name="folder" />
              Logs folder
            </span>
            <span className="muted">Extractor and game logs, for bug reports.</span>
          </button>
        </div>
        <section className="card plate about" aria-labelledby="about-title">
          <h3 id="about-title">About</h3>
          <div className="about-body">
            <img src={logo} alt="Kestrun" draggable={false} />
            <div>
              <p>
                <b>Kestrun</b> is the PlayStation 2 game Nimbus Raiders rebuilt natively, from scratch, to run on today's
                computers with the data from your own disc. Launcher v{snapshot?.launcher_version ?? "…"}.
              </p>
              <p>
                Kestrun is an unofficial fan-made work. It is not affiliated with or endorsed by the game's publisher or
                developer, and it ships no game data: you provide the disc.
              </p>
              <p className="muted small">Fonts: Russo One and Exo 2, both under the SIL Open Font License 1.1.</p>
            </div>
          </div>
        </section>
      </div>
    </section>
  );
}
