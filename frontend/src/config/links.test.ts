import { expect, test } from "vitest";
import { helpLinks } from "./links";

// The core refuses to open anything but a secure web link, so another kind would be a dead card.
test("every help link is a secure web link", () => {
  for (const link of helpLinks) expect(new URL(link.url).protocol).toBe("https:");
});
