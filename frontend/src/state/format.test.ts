import { describe, expect, test } from "vitest";
import type { ReleaseInfo } from "../backend/records";
import { errorText, formatBytes, formatDiscSerial, formatDuration, newestStableRelease, versionLabel } from "./format";

describe("formatBytes", () => {
  test.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [512, "512 B"],
    [999, "999 B"],
    [1000, "1.00 KB"],
    [1500, "1.50 KB"],
    [1_000_000, "1.00 MB"],
    [12_300_000, "12.3 MB"],
    [123_400_000, "123 MB"],
    [4_020_000_000, "4.02 GB"],
    [3_997_593_064, "4.00 GB"],
    [1e12, "1.00 TB"],
    [2.5e15, "2500 TB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

test.each([
  ["VQXA_401.17", "VQXA-40117"],
  ["VQXE-603.04", "VQXE-60304"],
  ["vqxa_401.17", "vqxa_401.17"],
  ["VQXA_4011.7", "VQXA_4011.7"],
  ["VQXA_401.17 ", "VQXA_401.17 "],
  ["", ""],
])("formatDiscSerial(%j) is %j", (text, shown) => {
  expect(formatDiscSerial(text)).toBe(shown);
});

test.each([
  [-2000, "0s"],
  [0, "0s"],
  [45_000, "45s"],
  [59_400, "59s"],
  [59_500, "1m 00s"],
  [187_000, "3m 07s"],
  [3_725_000, "62m 05s"],
])("formatDuration(%s) is %s", (ms, text) => {
  expect(formatDuration(ms)).toBe(text);
});

test.each([
  [{ source: "official", id: "v0.1.0" }, "0.2.0", "v0.2.0"],
  [{ source: "official", id: "nr1-v0.2.0" }, "v0.2.0", "v0.2.0"],
  [{ source: "official", id: "0.3.0" }, null, "v0.3.0"],
  [{ source: "development", id: "nr1-0.1.0" }, "0.1.0", "Dev 0.1.0"],
  [{ source: "development", id: "/home/you/kestrun" }, null, "Dev /home/you/kestrun"],
] as const)("versionLabel of %j with version %j", (ref, version, label) => {
  const manifest = version === null ? null : { version };
  expect(versionLabel({ ref, manifest } as Parameters<typeof versionLabel>[0])).toBe(label);
});

test("newestStableRelease skips prereleases and gives none without a stable one", () => {
  const release = (version: string, prerelease: boolean) => ({ version, prerelease }) as ReleaseInfo;
  const list = [release("v0.4.0-rc1", true), release("v0.3.0", false), release("v0.2.0", false)];
  expect(newestStableRelease(list)?.version).toBe("v0.3.0");
  expect(newestStableRelease([release("v1.0.0-beta", true)])).toBeUndefined();
  expect(newestStableRelease([])).toBeUndefined();
});

test("errorText keeps texts, unwraps errors and converts the rest", () => {
  expect(errorText("Close the game first.")).toBe("Close the game first.");
  expect(errorText(new Error("Command nope not found"))).toBe("Command nope not found");
  expect(errorText(42)).toBe("42");
  expect(errorText(null)).toBe("null");
});
