/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build goes into the program itself, so it must not depend on anything
// fetched at run time: one script, one stylesheet, the page and its icon.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
    // Fixed zone so that local-time cases read the same on every machine.
    env: { TZ: "America/Chicago" },
  },
});
