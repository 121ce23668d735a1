import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import type { ReleaseInfo, VersionInfo } from "../../backend/records";
import { sameRef, updateCandidate } from "../../state/builds";
import { versionLabel } from "../../state/format";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";
import { useSnapshotChange } from "../../state/useSnapshotChange";
import { pointMenu, walkMenu } from "../../widgets/focus";
import { Icon } from "../../widgets/icons";
import { usePopup } from "../../widgets/usePopup";
import { useCandidates, useReleases } from "./usePickerChoices";
import "./builds.css";

type Work = { kind: "switching" } | { kind: "downloading"; fraction: number } | null;

interface VersionPickerProps {
  game: GameEntry;
  disabled: boolean;
  go: (path: string) => void;
}

// Kept out of the game screen's renders on every progress event: its props change only when the job does.
export const VersionPicker = memo(function VersionPicker({ game, disabled, go }: VersionPickerProps) {
  const { backend, snapshot, run } = useLauncher();
  const change = useSnapshotChange();
  const candidates = useCandidates(game);
  const { releases, setReleases } = useReleases(game);
  const [work, setWork] = useState<Work>(null);
  const popup = usePopup<HTMLDivElement, HTMLButtonElement>();
  const list = useRef<HTMLUListElement>(null);
  // The list opens on the build the game runs now, as a choice among its neighbours.
  useEffect(() => {
    if (!popup.open) return;
    const items = list.current;
    (items?.querySelector<HTMLElement>('[aria-current="true"]') ?? items?.querySelector("button"))?.focus();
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
    const notice = { text: `${game.title} now runs ${versionLabel(candidate)}.`, tone: "ok" } as const;
    await change(backend.setActiveVersion(candidate.ref), { bumpStatus: true, notice });
    setWork(null);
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
      if (!build) return;
      const notice = { text: `Installed ${release.version}. ${game.title} now runs it.`, tone: "ok" } as const;
      if (!(await change(backend.setActiveVersion(build.ref), { bumpStatus: true, notice }))) return;
      setReleases((list) => list.map((r) => (r === release ? { ...r, installed: true, id: build.ref.id } : r)));
    } finally {
      unsubscribe();
      setWork(null);
    }
  };

  const item = (key: string, icon: ReactNode, label: string, sub: string | null, onClick: () => void, isCurrent = false) => (
    <li key={key} role="none">
      <button
        type="button"
        role="menuitem"
        className="picker-item"
        aria-current={isCurrent || undefined}
        onClick={onClick}
      >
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
        <ul
          ref={list}
          className="picker-list plate"
          role="menu"
          aria-label="Versions"
          onKeyDown={(event) => walkMenu(event, event.currentTarget)}
          onMouseMove={pointMenu}
        >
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
              candidate === current,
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
});
