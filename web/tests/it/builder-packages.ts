// Small builder packages written to disk for tests: each file and a manifest
// pinning it, laid out as a publisher serves them.
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

export function integrityOf(bytes: Uint8Array | string): string {
  return "sha256-" + createHash("sha256").update(bytes).digest("base64");
}

export const FIXTURE_FILES: Readonly<Record<string, string>> = {
  "builder.js": 'export function build() { return [{ path: "index.html", body: "<p>hi</p>" }]; }\n',
  "assets/site.css": "p { color: teal; }\n",
};

export interface WrittenPackage {
  /** The manifest's folder, relative to the root, with a final slash. */
  dir: string;
  manifest: Record<string, unknown>;
  /** Integrity of the manifest's bytes as written. */
  integrity: string;
}

/** Writes the files and a manifest listing them under `root`/`dir`; `manifest` adds or replaces members. */
export function writePackage(
  root: string,
  dir: string,
  { files = FIXTURE_FILES, manifest = {} }: { files?: Record<string, string>; manifest?: Record<string, unknown> } = {},
): WrittenPackage {
  const folder = join(root, dir);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  const full = {
    manifest: 2,
    name: "Fixture",
    description: "A builder for tests",
    version: "0.1.0",
    ontology: "https://vocab.test/microblog#",
    entry: "builder.js",
    files: Object.fromEntries(Object.entries(files).map(([path, text]) => [path, integrityOf(text)])),
    ...manifest,
  };
  const bytes = JSON.stringify(full, null, 2);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "driftmark.builder.json"), bytes);
  return { dir: dir.endsWith("/") ? dir : `${dir}/`, manifest: full, integrity: integrityOf(bytes) };
}
