import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { ReleaseInfo, VersionInfo } from "../../backend/records";
import { pickerCandidates, sameRef, updateCandidate } from "../../state/builds";
import { versionLabel } from "../../state/format";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { Icon } from "../../widgets/icons";
import { usePopup } from "./usePopup";
import "./builds.css";

type Work = { kind: "switching" } | { kind: "downloading"; fraction: number } | null;

// The usable builds of the game, fetched again after every change of builds (each bumps the status tick)
// and of the game's choice.
function useCandidates(game: GameEntry): VersionInfo[] {
  const { backend, snapshot, statusTick } = useLauncher();
  const [candidates, setCandidates] = useState<VersionInfo[]>([]);
  const ready = snapshot !== null;
  const activeId = snapshot?.actives[game.id]?.ref.id;
  useEffect(() => {
    if (!ready) return;
    let shown = true;
    backend.listVersions().then(
      (list) => shown && setCandidates(pickerCandidates(list, game.id)),
      () => shown && setCandidates([]),
    );
    return () => {
      shown = false;
    };
  }, [backend, game.id, ready, statusTick, activeId]);
  return candidates;
}

function useReleases(game: GameEntry) {
  const { backend, snapshot } = useLauncher();
  const [releases, setReleases] = useState<ReleaseInfo[]>([]);
  const feed = snapshot?.feeds[game.id] ?? null;
  const enabled = feed?.enabled ?? false;
  useEffect(() => {
    let shown = true;
    if (!enabled) {
      setReleases([]);
      return;
    }
    backend.officialReleases(game.id).then(
      (list) => shown && setReleases(list),
      () => shown && setReleases([]),
    );
    return () => {
      shown = false;
    };
  }, [backend, game.id, enabled, feed?.owner, feed?.repo]);
  return { releases, setReleases };
}

export function VersionPicker({ game, disabled, go }: { game: GameEntry; disabled: boolean; go: (path: string) => void }) {
  const { backend, snapshot, run, setSnapshot, bumpStatus, toast } = useLauncher();
  const candidates = useCandidates(game);
  const { releases, setReleases } = useReleases(game);
  const [work, setWork] = useState<Work>(null);
  const popup = usePopup<HTMLDivElement, HTMLButtonElement>();
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (popup.open) list.current?.querySelector("button")?.focus();
  }, [popup.open]);
  const active = snapshot?.actives[game.id];
  const update = updateCandidate(releases);
  const current = candidates.find((candidate) => sameRef(candidate.ref, active?.ref));

  const text =
    work?.kind === "switching"
      ? "Switching…"
      : work?.kind === "downloading"
        ? `Downloading… ${Math.round(work.fraction * 100)}%`
        : current
          ? versionLabel(current)
          : active?.version
            ? `v${active.version}`
            : "Choose a version";

  const choose = async (candidate: VersionInfo) => {
    popup.close();
    if (candidate === current) return;
    setWork({ kind: "switching" });
    const answer = await run(backend.setActiveVersion(candidate.ref));
    setWork(null);
    if (!answer) return;
    setSnapshot(answer);
    bumpStatus();
    toast(`${game.title} now runs ${versionLabel(candidate)}.`, "ok");
  };

  const downloadAndSwitch = async (release: ReleaseInfo) => {
    popup.close();
    setWork({ kind: "downloading", fraction: 0 });
    const unsubscribe = await backend.onDownloadProgress((payload) => {
      if (payload.game !== game.id || payload.version !== release.version || payload.total <= 0) return;
      setWork({ kind: "downloading", fraction: payload.done / payload.total });
    });
    try {
      const build = await run(backend.downloadOfficial(game.id, release.version));
      const answer = build && (await run(backend.setActiveVersion(build.ref)));
      if (!build || !answer) return;
      setSnapshot(answer);
      bumpStatus();
      toast(`Installed ${release.version}. ${game.title} now runs it.`, "ok");
      setReleases((list) => list.map((r) => (r === release ? { ...r, installed: true, id: build.ref.id } : r)));
    } finally {
      unsubscribe();
      setWork(null);
    }
  };

  const item = (key: string, icon: ReactNode, label: string, sub: string | null, onClick: () => void) => (
    <li key={key} role="none">
      <button type="button" role="menuitem" className="picker-item" onClick={onClick}>
        <span className="picker-item-icon">{icon}</span>
        <span className="picker-item-text">
          <span className="picker-item-label">{label}</span>
          {sub && <span className="picker-item-sub">{sub}</span>}
        </span>
      </button>
    </li>
  );

  return (
    <div className="version-picker" ref={popup.root}>
      <span className="picker-label" id={`picker-label-${game.id}`}>
        Version
      </span>
      <button
        ref={popup.button}
        type="button"
        id={`picker-button-${game.id}`}
        className={`picker-button${active ? "" : " is-unset"}`}
        aria-labelledby={`picker-label-${game.id} picker-button-${game.id}`}
        aria-haspopup="menu"
        aria-expanded={popup.open}
        disabled={disabled || work !== null}
        onClick={() => popup.setOpen(!popup.open)}
      >
        <span className="picker-current">{text}</span>
        {update && work === null && <span className="badge badge-accent">Update</span>}
        <Icon name="caret" className="picker-caret" />
      </button>
      {popup.open && (
        <ul ref={list} className="picker-list plate" role="menu" aria-label="Versions" onKeyDown={moveFocus}>
          {update &&
            item(`update-${update.version}`, <Icon name="download" />, update.version, "New · download and switch", () =>
              void downloadAndSwitch(update),
            )}
          {candidates.map((candidate) =>
            item(
              `${candidate.ref.source}:${candidate.ref.id}`,
              candidate === current ? <Icon name="check" /> : <span />,
              versionLabel(candidate),
              candidate.ref.source === "development" ? "Local build" : null,
              () => void choose(candidate),
            ),
          )}
          {candidates.length === 0 && !update && <li className="picker-empty">No builds of this game installed yet.</li>}
          <li role="separator" className="picker-separator" />
          {item("manage", <Icon name="settings" />, "Manage versions…", null, () => {
            popup.close();
            go(`settings/versions/official/${game.id}`);
          })}
        </ul>
      )}
    </div>
  );
}

// Up and down walk the list, as in any menu.
function moveFocus(event: KeyboardEvent<HTMLUListElement>) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  event.preventDefault();
  const items = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button")];
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  const step = event.key === "ArrowDown" ? 1 : -1;
  items[(at + step + items.length) % items.length]?.focus();
}
