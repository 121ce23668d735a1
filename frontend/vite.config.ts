import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

// The faces the first screen draws its text in. Named in the entry page, they load beside the entry
// script instead of after the first layout, so the text is drawn once, in its own face.
const firstScreenFonts = ["russo-one-latin-400-normal.woff2", "exo-2-latin-wght-normal.woff2"];

function preloadFirstScreenFonts(): Plugin {
  return {
    name: "preload-first-screen-fonts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        const fonts = Object.values(bundle ?? {}).filter(
          (file) => file.type === "asset" && file.names.some((name) => firstScreenFonts.includes(name)),
        );
        if (fonts.length !== firstScreenFonts.length) {
          throw new Error(`expected the fonts ${firstScreenFonts.join(", ")} in the build`);
        }
        return fonts.map((font) => ({
          tag: "link",
          // A font is always fetched in CORS mode: without crossorigin the preload would not be reused.
          attrs: { rel: "preload", href: `/${font.fileName}`, as: "font", type: "font/woff2", crossorigin: "" },
          injectTo: "head",
        }));
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), preloadFirstScreenFonts()],
  // The desktop shell's development build loads the page from this fixed port.
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    target: "es2022",
    // Every asset stays a file of its own: the program embeds the output folder file by file.
    assetsInlineLimit: 0,
    // The page loads only as a module, so the preload polyfill is dead weight.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // A screen test plays a whole simulated job on the fake clock; on a machine busy with other builds that takes
    // longer than vitest's default of 5 seconds.
    testTimeout: 30000,
  },
});
