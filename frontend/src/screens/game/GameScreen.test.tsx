import { fireEvent, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { games } from "../../state/games";
import { advance, renderWithMock, useFakeClock } from "../../test-launcher";
import { GameScreen } from "./GameScreen";

useFakeClock();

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
