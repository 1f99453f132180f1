#!/usr/bin/env node
// Generates hosting/models/, the files the model host serves at its root, from
// the shipped model files (assets/ontologies) and the model files published
// only there: every model file at {id}/{version}/ontology.json, one versions
// feed per model ({id}/versions.json) and the catalogue (index.json). The
// hand-written `notes` of an existing feed are kept; everything else in the
// feeds and the catalogue is rewritten. It also checks that the shipped index
// points at the published copies. With --check it only reports what is stale,
// missing or extra and exits 1 when anything is.
//
//   node web/scripts/model-host.mjs [--check] [--shipped DIR] [--hosting DIR]

import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, rmdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const MODEL_FILE = /^([a-z0-9]+(?:-[a-z0-9]+)*)\/([^/]+)\/ontology\.json$/;
const VERSION = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;

export function integrityOf(bytes) {
  return "sha256-" + createHash("sha256").update(bytes).digest("base64");
}

/** Every file under `dir` as a map from its "/"-separated relative path to its bytes; empty when `dir` is absent. */
export function readTree(dir) {
  const files = new Map();
  let names;
  try {
    names = readdirSync(dir, { recursive: true, withFileTypes: true });
  } catch (err) {
    if (err.code === "ENOENT") return files;
    throw err;
  }
  for (const entry of names) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    files.set(relative(dir, path).split(sep).join("/"), readFileSync(path));
  }
  return new Map([...files].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

function compareVersions(a, b) {
  const x = VERSION.exec(a).slice(1).map(Number);
  const y = VERSION.exec(b).slice(1).map(Number);
  return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
}

function hasType(node, type) {
  const t = node?.["@type"];
  return t === type || (Array.isArray(t) && t.includes(type));
}

/** `{ value }` of JSON bytes; undefined when they are not JSON. */
export function json(bytes) {
  try {
    return { value: JSON.parse(bytes.toString("utf8")) };
  } catch {
    return undefined;
  }
}

function text(value) {
  return JSON.stringify(value, null, 2) + "\n";
}

/**
 * Reads one model file: its header checked against the path it is published
 * at, the ids of its Type nodes in graph order and its distinct render values.
 */
function readModel(path, bytes, origin, modelHost, problems) {
  const [, id, version] = MODEL_FILE.exec(path);
  const where = `${origin} ${path}`;
  const parsed = json(bytes);
  const graph = parsed?.value?.["@graph"];
  if (!Array.isArray(graph)) {
    problems.push(`${where} isn't a model file`);
    return undefined;
  }
  const header = graph.find((n) => hasType(n, "Ontology"));
  if (!header) {
    problems.push(`${where} has no Ontology node`);
    return undefined;
  }
  const before = problems.length;
  if (header["@id"] !== id) problems.push(`${where}: its header's @id is ${JSON.stringify(header["@id"])}, not "${id}"`);
  if (header.version !== version) problems.push(`${where}: its header's version is ${JSON.stringify(header.version)}, not "${version}"`);
  if (!VERSION.test(version)) problems.push(`${where}: "${version}" isn't a version like 1.2.3`);
  const updates = `${modelHost}/${id}/versions.json`;
  if (header.updates !== updates) problems.push(`${where}: its updates is ${JSON.stringify(header.updates)}, not "${updates}"`);
  if (problems.length > before) return undefined;
  const types = graph.filter((n) => hasType(n, "Type") && typeof n["@id"] === "string").map((n) => n["@id"]);
  const renders = [...new Set(graph.filter((n) => hasType(n, "Field") && typeof n.render === "string").map((n) => n.render))].sort();
  return { id, version, integrity: integrityOf(bytes), types, renders };
}

/** The hand-written notes of a feed, by version. */
export function notesOf(feed, path, problems) {
  const notes = new Map();
  if (feed === undefined) return notes;
  const parsed = json(feed);
  if (!Array.isArray(parsed?.value?.versions)) {
    problems.push(`published ${path} has no versions list, so its notes cannot be kept`);
    return notes;
  }
  for (const entry of parsed.value.versions) {
    if (typeof entry?.version === "string" && typeof entry.notes === "string") notes.set(entry.version, entry.notes);
  }
  return notes;
}

/**
 * What the model host should serve, from the shipped files and the files
 * already in hosting (both maps from relative path to bytes). `files` maps each
 * path to its bytes and where they come from; `problems` are inputs that do not
 * fit together, such as a model file whose header names another version.
 */
export function planHosting({ shipped, hosted, modelHost }) {
  const problems = [];
  const files = new Map();
  const models = [];
  const sources = [
    ...[...shipped].filter(([p]) => MODEL_FILE.test(p)).map(([p, b]) => [p, b, "shipped"]),
    ...[...hosted].filter(([p]) => MODEL_FILE.test(p) && !shipped.has(p)).map(([p, b]) => [p, b, "published"]),
  ];
  for (const [path, bytes, origin] of sources) {
    files.set(path, { bytes, from: origin });
    const model = readModel(path, bytes, origin, modelHost, problems);
    if (model) models.push(model);
  }

  const byId = new Map();
  for (const m of models) byId.set(m.id, [...(byId.get(m.id) ?? []), m]);
  for (const [id, versions] of byId) {
    versions.sort((a, b) => compareVersions(a.version, b.version));
    const feedPath = `${id}/versions.json`;
    const notes = notesOf(hosted.get(feedPath), feedPath, problems);
    const entries = versions.map((m, i) => {
      const entry = { version: m.version, url: `${m.version}/ontology.json`, integrity: m.integrity, renders: m.renders };
      if (notes.has(m.version)) entry.notes = notes.get(m.version);
      if (i > 0) {
        const earlier = new Set(versions[i - 1].types);
        const added = m.types.filter((t) => !earlier.has(t));
        if (added.length > 0) entry.added = added;
      }
      return entry;
    });
    files.set(feedPath, { bytes: Buffer.from(text({ versions: entries })), from: "generated" });
  }

  const index = shipped.has("index.json") ? json(shipped.get("index.json"))?.value : undefined;
  const listed = Array.isArray(index?.ontologies) ? index.ontologies : [];
  if (!Array.isArray(index?.ontologies)) problems.push("the shipped index.json has no ontologies list");
  const catalogue = hosted.has("index.json") ? json(hosted.get("index.json"))?.value : undefined;
  const described = new Map(
    [...(Array.isArray(catalogue?.ontologies) ? catalogue.ontologies : []), ...listed]
      .filter((e) => typeof e?.id === "string")
      .map((e) => [e.id, e]),
  );
  const ids = [
    ...new Set([...listed.map((e) => e?.id).filter((id) => byId.has(id)), ...[...byId.keys()].sort()]),
  ];
  const ontologies = ids.map((id) => {
    const { name, description } = described.get(id) ?? {};
    if (typeof name !== "string" || typeof description !== "string") {
      problems.push(`${id} has no name and description: list it in the shipped index or the published index.json`);
    }
    return { id, name, description, versions: `${id}/versions.json` };
  });
  files.set("index.json", { bytes: Buffer.from(text({ ontologies })), from: "generated" });

  for (const entry of listed) {
    const file = `${entry?.id}/${entry?.version}/ontology.json`;
    const url = `${modelHost}/${file}`;
    if (entry?.url !== url) problems.push(`the shipped index lists ${entry?.id} at ${JSON.stringify(entry?.url)}, not ${url}`);
    const published = files.get(file);
    if (!published) problems.push(`the shipped index lists ${entry?.id} ${entry?.version}, which isn't published`);
    else if (entry.integrity !== integrityOf(published.bytes)) {
      problems.push(`the shipped index pins ${file} to ${entry.integrity}, but it is published as ${integrityOf(published.bytes)}`);
    }
  }
  return { files, problems };
}

/** What in `hosted` is not as planned: "missing", "stale" or "extra", one line per path. */
export function differences(files, hosted) {
  const out = [];
  const paths = [...new Set([...files.keys(), ...hosted.keys()])].sort();
  for (const path of paths) {
    const want = files.get(path);
    const have = hosted.get(path);
    if (!want) out.push(`extra ${path}`);
    else if (!have) out.push(`missing ${path}`);
    else if (!want.bytes.equals(have)) {
      out.push(`stale ${path}: ${want.from === "shipped" ? "not the shipped file's bytes" : "not as generated"}`);
    }
  }
  return out;
}

/** Writes what differs into `dir` and removes what is extra, with folders left empty. */
export function applyPlan(dir, files, hosted) {
  for (const [path, { bytes }] of files) {
    if (hosted.get(path)?.equals(bytes)) continue;
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), bytes);
  }
  for (const path of hosted.keys()) {
    if (files.has(path)) continue;
    rmSync(join(dir, path));
    for (let d = dirname(path); d !== "."; d = dirname(d)) {
      try {
        rmdirSync(join(dir, d));
      } catch {
        break;
      }
    }
  }
}

/**
 * Checks, and unless `check` is set brings up to date, a hosting folder with
 * what `plan(shipped, hosted)` makes of it. Nothing is written while the plan
 * has problems.
 */
export function updateHosting({ shippedRoot, hostingRoot, check }, plan) {
  const hosted = readTree(hostingRoot);
  const { files, problems } = plan(readTree(shippedRoot), hosted);
  const stale = differences(files, hosted);
  const write = !check && problems.length === 0 && stale.length > 0;
  if (write) applyPlan(hostingRoot, files, hosted);
  return { problems, differences: stale, written: write };
}

/**
 * The command line of a hosting script: `--check`, `--shipped DIR`, `--hosting DIR`.
 * `update` gets the folders and the page's default settings; `label` starts every line.
 */
export function hostingMain({ label, script, shipped, hosting, update }) {
  const { values } = parseArgs({
    options: {
      check: { type: "boolean", default: false },
      shipped: { type: "string", default: shipped },
      hosting: { type: "string", default: hosting },
    },
  });
  const settings = JSON.parse(readFileSync(new URL("../host/settings.json", import.meta.url), "utf8"));
  const result = update({ shippedRoot: values.shipped, hostingRoot: values.hosting, check: values.check }, settings);
  if (result.problems.length > 0) {
    console.error(`${label}: nothing written; fix these first:\n  ` + result.problems.join("\n  "));
    if (values.check && result.differences.length > 0) console.error(`${label}: and hosting is stale:\n  ` + result.differences.join("\n  "));
    process.exit(1);
  }
  if (result.differences.length === 0) console.log(`${label}: hosting is up to date`);
  else if (values.check) {
    console.error(`${label}: hosting is stale (run node ${script}):\n  ` + result.differences.join("\n  "));
    process.exit(1);
  } else console.log(`${label}: updated\n  ` + result.differences.join("\n  "));
}

export function modelHost({ modelHost, ...folders }) {
  return updateHosting(folders, (shipped, hosted) => planHosting({ shipped, hosted, modelHost }));
}

const main = () =>
  hostingMain({
    label: "models",
    script: "web/scripts/model-host.mjs",
    shipped: fileURLToPath(new URL("../../assets/ontologies/", import.meta.url)),
    hosting: fileURLToPath(new URL("../../hosting/models/", import.meta.url)),
    update: (folders, settings) => modelHost({ ...folders, modelHost: settings.modelHost.value }),
  });

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) main();
