/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The build goes to static/, which is committed: the program serves it without Node.
// Relative asset paths keep the page working under any folder of the server.
export default defineConfig({
  base: "./",
  build: {
    outDir: "static",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 400,
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
