import type { ReleaseInfo, VersionInfo } from "../backend/records";

const byteUnits = ["B", "KB", "MB", "GB", "TB"] as const;

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return "0 B";
  // log10 is exact at powers of ten, where log(n) / log(1000) falls just short of the next unit.
  const k = Math.max(0, Math.min(byteUnits.length - 1, Math.floor(Math.log10(n) / 3)));
  const v = n / 1000 ** k;
  const decimals = k === 0 || v >= 100 ? 0 : v >= 10 ? 1 : 2;
  return `${v.toFixed(decimals)} ${byteUnits[k]}`;
}

const discSerial = /^([A-Z]{4})[_-](\d{3})\.(\d{2})$/;

export function formatDiscSerial(text: string): string {
  const parts = discSerial.exec(text);
  return parts ? `${parts[1]}-${parts[2]}${parts[3]}` : text;
}

export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, "0")}s`;
}

export function versionLabel(info: Pick<VersionInfo, "ref" | "manifest">): string {
  const v = info.manifest?.version ?? info.ref.id;
  if (info.ref.source === "development") return `Dev ${v}`;
  return v.startsWith("v") ? v : `v${v}`;
}

export function newestStableRelease(list: readonly ReleaseInfo[]): ReleaseInfo | undefined {
  return list.find((release) => !release.prerelease);
}

export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  return String(value);
}
