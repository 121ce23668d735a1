import type { DiscEvent, ExtractInfo, Manifest } from "../records";

export const home = "/Users/you";
export const sampleDataRoot = `${home}/Library/Application Support/kestrun`;
export const sampleDevFolder = `${home}/Repos/kestrun/target/release`;
export const oldDevFolder = `${home}/Downloads/kestrun-old`;
// A build whose manifest reads but whose runtime is gone: listed with its version, and a problem.
export const brokenDevFolder = `${home}/Repos/kestrun-next/build`;
export const builtInAccount = "kestrun-builds";

export function sampleManifest(version: string, dataFormat: number): Manifest {
  return {
    schema: 1,
    name: "kestrun",
    version,
    game: "nr1",
    runtime: "kestrun",
    extractor: "kestrun-extract",
    supported_discs: ["VQXA_401.17"],
    data_format: dataFormat,
  };
}

export function sampleInstallRecord(ntscOnly: boolean): ExtractInfo {
  return {
    disc: "VQXA_401.17",
    data_format: 1,
    extractor_version: "0.1.0-dev",
    ntsc_only: ntscOnly,
    files: 47,
    bytes: 3_997_593_064,
  };
}

export interface SampleFile {
  name: string;
  bytes: number;
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const pad = (n: number, width: number) => String(n).padStart(width, "0");

export const bootExecutable = "VQXA_401.17";

// The first game's disc as the extractor walks it: 47 files, 3,997,593,064 bytes in all.
export const sampleFiles: readonly SampleFile[] = [
  { name: "boot/SYSTEM.CNF", bytes: 64 },
  { name: bootExecutable, bytes: 3_280_000 },
  { name: "toc.bin", bytes: 13_000 },
  { name: "global/shared.wad", bytes: 41_200_000 },
  { name: "global/menus.wad", bytes: 28_700_000 },
  { name: "global/effects.wad", bytes: 15_500_000 },
  { name: "global/sound/vag.bin", bytes: 312_000_000 },
  { name: "global/sound/music.bin", bytes: 402_000_000 },
  ...range(0, 19).map((nn) => ({ name: `levels/${pad(nn, 2)}/gameplay_ntsc.bin`, bytes: 58_000_000 + nn * 3_700_000 })),
  ...range(21, 39).map((nnn) => ({ name: `global/mpegs/${pad(nnn, 3)}.pss`, bytes: 62_000_000 + (nnn - 21) * 900_000 })),
];

export const sampleDiscBytes = sampleFiles.reduce((sum, file) => sum + file.bytes, 0);

// The file being copied once `done` bytes of the disc are through.
export function fileAt(done: number): string {
  let cumulative = 0;
  for (const file of sampleFiles) {
    cumulative += file.bytes;
    if (cumulative >= done) return file.name;
  }
  return sampleFiles[sampleFiles.length - 1]!.name;
}

function disc(serial: string, region: string, supported: boolean, game: string, title: string): DiscEvent {
  return { type: "disc", serial, region, version: "1.00", supported, game, title, elf_sha1: "0000mock" };
}

export const discs = {
  supported: disc("VQXA_401.17", "NTSC-U", true, "nr1", "Nimbus Raiders"),
  pal: disc("VQXE_603.04", "PAL", false, "nr1", "Nimbus Raiders"),
  second: disc("VQXA_402.26", "NTSC-U", false, "nr2", "Nimbus Raiders: Iron Tide"),
  third: disc("VQXA_403.35", "NTSC-U", false, "nr3", "Nimbus Raiders: Glass Harbor"),
  other: disc("WLQB_777.10", "NTSC-U", false, "unknown", ""),
};

const failureMessages: Record<number, string> = {
  10: "cannot read the image: it has fewer sectors than its volume descriptor declares (truncated)",
  11: "not an ISO 9660 image (only 2048-byte-sector .iso images are supported)",
  20: "not a Nimbus Raiders disc: boot ELF WLQB_777.10 is another game",
  21: "Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet",
  30: "write failure: permission denied",
  31: "not enough disk space: need 4.02 GiB, 1.10 GiB free",
  40: "verification failed: 2 files do not match (levels/05/gameplay_ntsc.bin, global/sound/vag.bin)",
  99: "internal error: unexpected end of sector table",
};

export function failureMessage(code: number): string {
  return failureMessages[code] ?? `error ${code}`;
}

export const exportBytes = 1_214_000_000;

export const exportFiles: readonly string[] = [
  ...range(0, 18).map((nn) => `levels/${pad(nn, 2)}/core_data.bin`),
  "global/sound_bank.bin",
  "global/all_text.bin",
];

export function exportFailureMessage(code: number, folder: string): string {
  return code === 31
    ? `not enough free space at ${folder} for the export: about 3620 MiB needed, 1210 MiB available`
    : `cannot write ${folder}/audio/levels/05/music/003.wav: permission denied`;
}

export function launchExitMessage(code: number, dataRoot: string, game: string): string | null {
  switch (code) {
    case 2:
      return "error: --data-dir needs a value";
    case 3:
      return `error: ${dataRoot}/games/${game}/data is not a complete Kestrun data folder (no toc.bin)`;
    case 4:
      return "error: data_format 1 in extract-info.json does not match this build (2)";
    default:
      return null;
  }
}
