// Builds the UI once per page-test run into a folder of its own, so a
// concurrent native build that embeds web/dist never sees a half-written tree.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    distDir: string;
  }
}

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export default async function setup(project: TestProject) {
  const outDir = await mkdtemp(path.join(tmpdir(), "kelvane-web-"));
  await build({
    root: webDir,
    configFile: path.join(webDir, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  project.provide("distDir", outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
