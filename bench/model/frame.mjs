#!/usr/bin/env node
// Framing a model type for the item screens: the whole model document (the
// baseline) against the document without the other Type nodes (what
// web/model/frame.ts frames). Prints time and output size of framing every
// professional-services 3.1.0 type, and their ratios.
//
//   node bench/model/frame.mjs [rounds]     (after npm ci in web/)

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(new URL("../../web/package.json", import.meta.url));
const jsonld = require("jsonld");
const doc = JSON.parse(
  readFileSync(new URL("../../assets/ontologies/professional-services/3.1.0/ontology.json", import.meta.url), "utf8"),
);
const rounds = Number(process.argv[2] ?? 3);
const documentLoader = async (url) => {
  throw new Error(`no remote documents: ${url}`);
};
const isType = (n) => n["@type"] === "Type";
const typeIds = doc["@graph"].filter(isType).map((n) => n["@id"]);

const inputs = {
  "whole document": () => doc,
  "without other types": (id) => ({
    "@context": doc["@context"],
    "@graph": doc["@graph"].filter((n) => !isType(n) || n["@id"] === id),
  }),
};

async function run(makeInput) {
  let bytes = 0;
  const start = performance.now();
  for (let r = 0; r < rounds; r++) {
    for (const id of typeIds) {
      const framed = await jsonld.frame(
        makeInput(id),
        { "@context": doc["@context"], "@id": id, "@embed": "@always" },
        { documentLoader },
      );
      if (r === 0) bytes += JSON.stringify(framed).length;
    }
  }
  return { ms: (performance.now() - start) / rounds, bytes };
}

await run(inputs["without other types"]); // warm-up
const results = {};
for (const [name, make] of Object.entries(inputs)) {
  results[name] = await run(make);
  console.log(`${name.padEnd(20)} ${results[name].ms.toFixed(0).padStart(7)} ms  ${results[name].bytes.toLocaleString("en").padStart(12)} bytes  (${typeIds.length} types)`);
}
const base = results["whole document"];
const ours = results["without other types"];
console.log(`speed-up ${(base.ms / ours.ms).toFixed(1)}x, output ${(base.bytes / ours.bytes).toFixed(0)}x smaller`);
