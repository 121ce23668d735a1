import { useCallback, useEffect, useRef, useState } from "react";
import type { VersionInfo } from "../../backend/records";
import { developmentBuilds } from "../../state/builds";
import { errorText } from "../../state/format";
import type { GameEntry } from "../../state/games";
import { useLauncher } from "../../state/LauncherProvider";

// The game's development builds with the answers of their checks, and the builds being checked now.
// The list is loaded again whenever `activeId` changes, an official build included: the active mark moves.
export function useDevBuildList(game: GameEntry, activeId: string | undefined) {
  const { backend, run, toast } = useLauncher();
  const [builds, setBuilds] = useState<VersionInfo[] | null>(null);
  const [checks, setChecks] = useState<Record<string, VersionInfo>>({});
  const [checking, setChecking] = useState<ReadonlySet<string>>(new Set());
  // Each load of the list starts a new round of checks; answers of an older round are dropped.
  const round = useRef(0);

  const mark = useCallback(
    (id: string, on: boolean) =>
      setChecking((now) => {
        const next = new Set(now);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      }),
    [],
  );

  const remember = useCallback((build: VersionInfo) => setChecks((known) => ({ ...known, [build.ref.id]: build })), []);

  const check = useCallback(
    async (build: VersionInfo, current: () => boolean = () => true) => {
      mark(build.ref.id, true);
      try {
        const answer = await backend.validateVersion(build.ref);
        if (current()) remember(answer);
      } catch (error) {
        if (current()) toast(errorText(error), "warn");
      }
      mark(build.ref.id, false);
    },
    [backend, toast, mark, remember],
  );

  const loadList = useCallback(async () => {
    const list = await run(backend.listVersions());
    if (list === undefined) return undefined;
    const shown = developmentBuilds(list, game.id);
    setBuilds(shown);
    return shown;
  }, [backend, run, game.id]);

  useEffect(() => {
    const mine = ++round.current;
    const current = () => round.current === mine;
    void (async () => {
      const shown = await loadList();
      // One check after the other: each asks a runtime for its version, which can take a while.
      for (const build of shown ?? []) {
        if (!current()) return;
        if (build.problem === null) await check(build, current);
      }
    })();
    return () => {
      round.current++;
    };
  }, [loadList, check, activeId]);

  // What the list shows of a build: its latest check, else what the list said.
  const shown = (build: VersionInfo) => checks[build.ref.id] ?? build;

  return { builds, shown, remember, checking, mark, check, loadList };
}
