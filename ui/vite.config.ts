import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";

// The build writes the folder the asset packer reads; its place is given on the command line
// (--outDir), so the build tree holds it and the source folder stays clean.
export default defineConfig({
  plugins: [svelte()],
  publicDir: "public",
  build: {
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "safari16",
    // The media server's client library is one chunk of its own, loaded only during a huddle.
    chunkSizeWarningLimit: 600,
    // Two pages: the main window's and the huddle window's, each with its own bundle.
    rolldownOptions: {
      input: {
        main: "index.html",
        huddle: "huddle.html",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
