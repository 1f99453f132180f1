import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // Absolute asset paths, so a deep URL such as /sites/x/build still finds them.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["**/*.test.{ts,tsx}"],
          exclude: ["node_modules/**", "dist/**", "tests/page/**", "**/*.it.test.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "page",
          include: ["tests/page/**/*.test.ts"],
          globalSetup: ["tests/it/model-host.ts", "tests/it/builder-host.ts", "tests/page/build-once.ts"],
          testTimeout: 30_000,
          hookTimeout: 120_000,
        },
      },
      {
        extends: true,
        test: {
          name: "it",
          include: ["**/*.it.test.ts"],
          exclude: ["node_modules/**", "dist/**"],
          globalSetup: ["tests/it/solid-server.ts", "tests/it/sync-stack.ts", "tests/it/model-host.ts", "tests/page/build-once.ts"],
          setupFiles: ["tests/it/browser-storage.ts"],
          testTimeout: 30_000,
          hookTimeout: 120_000,
        },
      },
    ],
  },
});
