import { expect, test } from "vitest";
import { routeParts, routedGame, screenOf } from "./routes";

test.each([
  ["", ["game", "nr1"]],
  ["#", ["game", "nr1"]],
  ["#/", ["game", "nr1"]],
  ["#/game/nr2", ["game", "nr2"]],
  ["#game/nr2", ["game", "nr2"]],
  ["#//settings//versions/", ["settings", "versions"]],
])("fragment %j is the route %j", (fragment, parts) => {
  expect(routeParts(fragment)).toEqual(parts);
});

const shown = (fragment: string, playable: string[] = []) => {
  const screen = screenOf(routeParts(fragment), playable);
  return screen.kind === "game" ? `${screen.game.id}${screen.offered ? "" : " later"}` : screen.kind;
};

test.each([
  ["", [], "nr1"],
  ["#/game/nr2", [], "nr2"],
  ["#/game/nr9", [], "nr1"],
  ["#/anything/nr2", [], "nr2"],
  ["#/game/nr3", [], "nr3 later"],
  ["#/game/nr3", ["nr1", "nr3"], "nr3"],
  ["#/game/nr4", ["nr1"], "nr4 later"],
  ["#/settings", [], "folders"],
  ["#/settings/anything", [], "folders"],
  ["#/settings/versions", [], "versions"],
  ["#/help", [], "help"],
])("route %j with playable %j shows %s", (fragment, playable, screen) => {
  expect(shown(fragment, playable)).toBe(screen);
});

test("version management takes its source and game from the route", () => {
  expect(screenOf(routeParts("#/settings/versions/development/nr2"), [])).toEqual({
    kind: "versions",
    source: "development",
    game: "nr2",
  });
});

test.each([
  ["", "nr1"],
  ["#/game/nr2", "nr2"],
  ["#/game/nr9", undefined],
  ["#/settings/versions/official/nr2", undefined],
  ["#/help", undefined],
])("the sidebar marks the game of %j: %j", (fragment, game) => {
  expect(routedGame(routeParts(fragment))).toBe(game);
});
