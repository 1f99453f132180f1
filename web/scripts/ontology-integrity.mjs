#!/usr/bin/env node
// Rewrites the integrity strings of the shipped model index (index.json) from
// the model files as they are on disk. With --check it only reports stale
// entries and exits 1 when there are any.
//
//   node web/scripts/ontology-integrity.mjs [--check] [folder]
//
// The folder defaults to assets/ontologies.

import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const args = process.argv.slice(2);
const check = args.includes("--check");
const root = args.find((a) => a !== "--check") ?? fileURLToPath(new URL("../../assets/ontologies/", import.meta.url));
const indexPath = join(root, "index.json");

function integrityOf(bytes) {
  return "sha256-" + createHash("sha256").update(bytes).digest("base64");
}

const index = JSON.parse(readFileSync(indexPath, "utf8"));
const stale = [];
for (const entry of index.ontologies) {
  const now = integrityOf(readFileSync(join(root, entry.file)));
  if (entry.integrity !== now) {
    stale.push(`${entry.file}: ${entry.integrity || "(none)"} -> ${now}`);
    entry.integrity = now;
  }
}

if (stale.length === 0) {
  console.log("ontologies: index.json is up to date");
} else if (check) {
  console.error("ontologies: stale integrity in index.json:\n  " + stale.join("\n  "));
  process.exit(1);
} else {
  writeFileSync(indexPath, JSON.stringify(index, null, 2) + "\n");
  console.log("ontologies: updated\n  " + stale.join("\n  "));
}
