import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { games } from "../../state/games";
import { advance, renderWithMock, useFakeClock } from "../../test-launcher";
import { watchFocus } from "../../widgets/focusWatch";
import { GameScreen } from "./GameScreen";

useFakeClock();

// The page's own watch for the focus, as the whole page has it.
let stopWatchingFocus = () => undefined as void;
beforeEach(() => {
  stopWatchingFocus = watchFocus();
});
afterEach(() => stopWatchingFocus());

// The desktop bridge cannot refuse a subscription, so only a back end made to refuse one shows this.
test("without the core's events a started install goes back to the install note", async () => {
  renderWithMock("", <GameScreen game={games[0]!} go={() => undefined} />, (backend) => ({
    ...backend,
    onExtractorEvent: () => Promise.reject(new Error("no event bus")),
  }));
  await advance(10);
  fireEvent.click(screen.getByRole("button", { name: "Install via ISO" }));
  await advance(1000);
  expect(screen.queryByRole("region", { name: "Installing" })).toBeNull();
  expect(screen.getByRole("button", { name: "Install via ISO" })).toBeTruthy();
});

// Moves the clock in small steps until the check holds, or for at most a minute.
async function advanceUntil(check: () => boolean, step = 50) {
  for (let waited = 0; waited < 60_000 && !check(); waited += step) await advance(step);
}

// The status answers late, as the desktop bridge may: the panel waits for it instead of drawing the old status.
test("a finished install shows its progress until the new status is in, then Ready", async () => {
  renderWithMock("", <GameScreen game={games[0]!} go={() => undefined} />, (backend) => ({
    ...backend,
    gameStatus: (game) => new Promise((wait) => setTimeout(wait, 300)).then(() => backend.gameStatus(game)),
  }));
  await advanceUntil(() => screen.queryByRole("button", { name: "Install via ISO" }) !== null);
  fireEvent.click(screen.getByRole("button", { name: "Install via ISO" }));
  const shown: string[] = [];
  await advanceUntil(() => {
    const chip = document.querySelector(".status-chip")?.textContent ?? "";
    if (shown[shown.length - 1] !== chip) shown.push(chip);
    if (shown.includes("Installing") && chip !== "Ready") expect(screen.queryByRole("button", { name: "Install via ISO" })).toBeNull();
    return chip === "Ready";
  });
  expect(shown).toEqual(["Not installed", "Installing", "Ready"]);
});

test.each([
  ["matching files give Play", "", "Play"],
  ["a mismatch gives the error panel's first button", "&verify=fail", "Dismiss"],
])("a menu action that replaces the panel takes the focus along: %s", async (_, search, after) => {
  renderWithMock(`?mock=installed${search}`, <GameScreen game={games[0]!} go={() => undefined} />);
  await advanceUntil(() => screen.queryByRole("button", { name: "More options" }) !== null);
  fireEvent.click(screen.getByRole("button", { name: "More options" }));
  fireEvent.click(screen.getByRole("menuitem", { name: "Verify files" }));
  // The control with the focus, or null while it has fallen to the page.
  const focusedName = () => (document.activeElement === document.body ? null : document.activeElement?.textContent);
  await advanceUntil(() => focusedName() === "Cancel");
  expect(focusedName()).toBe("Cancel");
  expect(screen.queryByRole("region", { name: "Verifying files" })).not.toBeNull();
  await advanceUntil(() => focusedName() !== "Cancel" && focusedName() !== null);
  expect(focusedName()).toBe(after);
});
