import { expect, test } from "vitest";
import { moveDestination, pathSeparator } from "./dataFolder";

test.each([
  ["/mnt/big", "/", "/mnt/big/kestrun"],
  ["/mnt/big/kestrun", "/", "/mnt/big/kestrun"],
  ["/mnt/big/kestrun-old", "/", "/mnt/big/kestrun-old/kestrun"],
  ["/mnt/mykestrun", "/", "/mnt/mykestrun/kestrun"],
  ["D:\\Games", "\\", "D:\\Games\\kestrun"],
  ["D:\\Games\\kestrun", "\\", "D:\\Games\\kestrun"],
])("choosing %s moves the data to %s", (chosen, separator, destination) => {
  expect(moveDestination(chosen, separator)).toBe(destination);
});

test("the separator follows the data folder's own", () => {
  expect(pathSeparator("/home/you/.local/share/kestrun")).toBe("/");
  expect(pathSeparator("C:\\Users\\you\\AppData\\Roaming\\kestrun")).toBe("\\");
});
