import { formatDiscSerial } from "./format";
import type { DiscFacts } from "./launcherState";

// What a failure means to a player and what to do next; the core passes on only a code and a message.
export interface ErrorAdvice {
  title: string;
  hint: string;
  pickAnother: boolean;
  reextract?: boolean;
}

const advice = (title: string, hint: string, pickAnother: boolean): ErrorAdvice => ({ title, hint, pickAnother });

export const extractErrors: Readonly<Record<number, ErrorAdvice>> = {
  10: advice(
    "That file couldn't be read.",
    "Check that the disc image still exists, that you can open it, and that the copy isn't cut short.",
    true,
  ),
  11: advice(
    "That file isn't a usable disc image.",
    "Only 2048-byte-sector .iso images work for now. Raw .bin dumps, CHD and CSO files aren't supported yet.",
    true,
  ),
  20: advice(
    "This doesn't look like Nimbus Raiders.",
    "Kestrun needs a disc image of your own copy of Nimbus Raiders for PlayStation 2.",
    true,
  ),
  21: advice(
    "This copy isn't supported yet — only the US release (VQXA-40117) for now.",
    "The disc was recognised, but other regions and releases need their own support work.",
    true,
  ),
  30: advice(
    "The game data couldn't be written.",
    "Make sure the data folder is writable, or choose another one in Settings → Folders.",
    false,
  ),
  31: advice(
    "There isn't enough disk space.",
    "Free up about 4.5 GB, or move the data folder to a bigger drive in Settings → Folders.",
    false,
  ),
  40: advice(
    "Some game files don't match.",
    "The data didn't check out against the known-good disc. Re-extract from your disc image; if it happens again, the image itself is damaged.",
    false,
  ),
  99: advice(
    "Something went wrong inside the extractor.",
    "Try again. If it keeps happening, the log in the logs folder has the details.",
    false,
  ),
};

export const sequelNames: Readonly<Record<string, string>> = {
  nr2: "Nimbus Raiders 2",
  nr3: "Nimbus Raiders 3",
  nrdl: "Nimbus: Last Orbit",
};

const internalError = extractErrors[99]!;

export function extractErrorAdvice(code: number, disc: DiscFacts | null, message: string): ErrorAdvice {
  const base = extractErrors[code] ?? internalError;
  const sequel = disc?.game ? sequelNames[disc.game] : undefined;
  if (code === 21 && sequel !== undefined) {
    return advice(
      `That's ${sequel} — not supported yet.`,
      "Kestrun rewrites the first Nimbus Raiders for now. The sequels come later.",
      true,
    );
  }
  if (code === 21 && disc) {
    const hint = `Your disc is ${formatDiscSerial(disc.serial)} (${disc.region} v${disc.version}). Other regions and releases need their own support work.`;
    return { ...base, hint };
  }
  if (code === 20 && disc) {
    const serial = formatDiscSerial(disc.serial);
    const named = disc.title && disc.game === "unknown" ? `${disc.title} (${serial})` : serial;
    return { ...base, hint: `This disc identifies as ${named}. ${base.hint}` };
  }
  if (code === 99 && message.startsWith("usage:")) {
    const hint =
      "The launcher and this Kestrun build disagree about the extractor's options. Update both, or report it with the log.";
    return { ...base, hint };
  }
  return base;
}

const launchExits: Readonly<Record<number, ErrorAdvice>> = {
  3: {
    ...advice(
      "The game data is missing or incomplete.",
      "Kestrun couldn't find a complete extraction in the data folder. Re-extract from your disc image.",
      false,
    ),
    reextract: true,
  },
  4: {
    ...advice(
      "The game data doesn't match this Kestrun version.",
      "This build expects a different data format. Re-extract from your disc image to update it.",
      false,
    ),
    reextract: true,
  },
  2: {
    ...advice(
      "Kestrun couldn't start.",
      "The launcher passed the game an option it didn't accept. Update the launcher and the game, or report it with the log.",
      false,
    ),
    reextract: false,
  },
  [-1]: {
    ...advice(
      "The game was stopped.",
      "Kestrun was ended by the system. If you didn't close it yourself, the log may show why.",
      false,
    ),
    reextract: false,
  },
};

const crashed: ErrorAdvice = {
  ...advice(
    "Kestrun crashed.",
    "The game stopped unexpectedly. The log has the details; please attach it when you report the problem.",
    false,
  ),
  reextract: false,
};

export function launchExitAdvice(code: number): ErrorAdvice {
  return launchExits[code] ?? crashed;
}

const exportErrors: Readonly<Record<number, ErrorAdvice>> = {
  10: advice(
    "The installed game data couldn't be read.",
    "Run Verify files. If it reports a problem, re-extract from your disc image.",
    false,
  ),
  30: advice(
    "The export folder couldn't be written.",
    "Choose a folder you can write to, for example one in your Documents.",
    true,
  ),
  31: advice(
    "There isn't enough disk space for the export.",
    "Everything takes about 3.5 GB (audio alone about 2.3 GB). Choose fewer kinds or a folder on a bigger drive.",
    true,
  ),
  40: advice(
    "Some installed game data didn't load.",
    "Run Verify files; if it finds damaged files, re-extract from your disc image.",
    false,
  ),
};

const exportUnknown = advice(
  "This Kestrun build can't export assets.",
  "The active version's extractor doesn't know the export command. Update it under Version Management.",
  false,
);

export function exportErrorAdvice(code: number, message: string): ErrorAdvice {
  if (code === 99 && message.startsWith("usage:")) return exportUnknown;
  return exportErrors[code] ?? internalError;
}

export interface ExportKind {
  id: string;
  label: string;
  hint: string;
}

export const exportKinds: readonly ExportKind[] = [
  { id: "textures", label: "Textures", hint: "PNG, keeping the original palettes" },
  { id: "audio", label: "Audio", hint: "WAV sound effects, music and speech (the biggest part)" },
  { id: "models", label: "Models", hint: "glTF characters and objects, with their animations" },
  { id: "levels", label: "Levels", hint: "glTF level geometry, plus placements and paths as JSON" },
  { id: "collision", label: "Collision", hint: "glTF collision meshes" },
  { id: "text", label: "Text", hint: "JSON, every language" },
];
