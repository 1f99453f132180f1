#!/usr/bin/env node
// Generates hosting/builders/, the files the builder publisher host serves at
// its root, from the shipped builder packages (listed by
// assets/builders/index.json, when there is one) and the packages published
// only there (earlier versions): every package at {name}/{version}/ (its
// driftmark.builder.json and each file it lists, byte for byte) and one
// versions feed per builder ({name}/versions.json, {name} the lower-case
// manifest name). The hand-written `notes` of an existing feed are kept;
// everything else in the feeds is rewritten. With --check it only reports what
// is stale, missing or extra and exits 1 when anything is.
//
//   node web/scripts/builder-host.mjs [--check] [--shipped DIR] [--hosting DIR]

import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { hostingMain, integrityOf, json, notesOf, updateHosting } from "./model-host.mjs";

const MANIFEST = "driftmark.builder.json";
const PACKAGE_MANIFEST = /^([^/]+)\/([^/]+)\/driftmark\.builder\.json$/;
const VERSION = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;

function compareVersions(a, b) {
  const x = VERSION.exec(a).slice(1).map(Number);
  const y = VERSION.exec(b).slice(1).map(Number);
  return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
}

function text(value) {
  return JSON.stringify(value, null, 2) + "\n";
}

// The same rule the app applies before it requests a file.
function isSafeRelativePath(path) {
  return path !== "" && !path.startsWith("/") && !path.includes("\\") && !/^[A-Za-z]+:/.test(path) && !path.split("/").includes("..");
}

function dirOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash + 1);
}

/**
 * One package read from `tree` at `manifestPath`: its manifest checked, and
 * each listed file present with the listed bytes. Undefined, with problems,
 * when it does not hold together.
 */
function readPackage(tree, manifestPath, origin, problems) {
  const where = `${origin} ${manifestPath}`;
  const bytes = tree.get(manifestPath);
  if (!bytes) {
    problems.push(`${where} isn't there`);
    return undefined;
  }
  const manifest = json(bytes)?.value;
  if (!manifest || typeof manifest !== "object" || typeof manifest.files !== "object" || manifest.files === null) {
    problems.push(`${where} isn't a builder manifest`);
    return undefined;
  }
  const before = problems.length;
  if (manifest.manifest !== 2) problems.push(`${where}: expected "manifest": 2`);
  if (typeof manifest.name !== "string" || manifest.name === "") problems.push(`${where}: missing "name"`);
  if (typeof manifest.version !== "string" || !VERSION.test(manifest.version)) {
    problems.push(`${where}: "${manifest.version}" isn't a version like 1.2.3`);
  }
  if (!Object.hasOwn(manifest.files, manifest.entry)) problems.push(`${where}: entry ${manifest.entry} isn't listed in files`);
  const base = dirOf(manifestPath);
  const files = new Map();
  for (const [path, integrity] of Object.entries(manifest.files)) {
    if (!isSafeRelativePath(path)) {
      problems.push(`${where}: unsafe path ${path}`);
      continue;
    }
    const file = tree.get(base + path);
    if (!file) problems.push(`${where}: missing file ${path}`);
    else if (integrityOf(file) !== integrity) problems.push(`${where}: hash mismatch ${path}`);
    else files.set(path, file);
  }
  if (problems.length > before) return undefined;
  return { name: manifest.name, folder: manifest.name.toLowerCase(), version: manifest.version, manifest, bytes, files };
}

/**
 * What the builder publisher host should serve, from the shipped tree and the
 * tree already in hosting (both maps from relative path to bytes). `files`
 * maps each path to its bytes and where they come from; `problems` are inputs
 * that do not fit together.
 */
export function planHosting({ shipped, hosted, builderHost }) {
  const problems = [];
  const files = new Map();
  const packages = [];
  const add = (pkg, origin) => {
    const dir = `${pkg.folder}/${pkg.version}/`;
    files.set(dir + MANIFEST, { bytes: pkg.bytes, from: origin });
    for (const [path, bytes] of pkg.files) files.set(dir + path, { bytes, from: origin });
    packages.push(pkg);
  };

  if (shipped.has("index.json")) {
    const listed = json(shipped.get("index.json"))?.value;
    if (!Array.isArray(listed)) problems.push("the shipped index.json isn't a list of manifest paths");
    for (const path of Array.isArray(listed) ? listed : []) {
      if (typeof path !== "string" || !isSafeRelativePath(path)) {
        problems.push(`the shipped index lists ${JSON.stringify(path)}, which isn't a manifest path`);
        continue;
      }
      const pkg = readPackage(shipped, path, "shipped", problems);
      if (pkg) add(pkg, "shipped");
    }
  }

  for (const path of hosted.keys()) {
    const m = PACKAGE_MANIFEST.exec(path);
    if (!m || files.has(path)) continue;
    const pkg = readPackage(hosted, path, "published", problems);
    if (!pkg) continue;
    if (pkg.folder !== m[1] || pkg.version !== m[2]) {
      problems.push(`published ${path} is ${pkg.name} ${pkg.version}, which belongs at ${pkg.folder}/${pkg.version}/`);
      continue;
    }
    add(pkg, "published");
  }

  const byFolder = new Map();
  for (const pkg of packages) byFolder.set(pkg.folder, [...(byFolder.get(pkg.folder) ?? []), pkg]);
  for (const [folder, versions] of [...byFolder].sort(([a], [b]) => (a < b ? -1 : 1))) {
    versions.sort((a, b) => compareVersions(a.version, b.version));
    const feedPath = `${folder}/versions.json`;
    const feedUrl = `${builderHost}/${feedPath}`;
    for (const pkg of versions) {
      const { updates } = pkg.manifest;
      if (updates !== undefined && updates !== feedUrl) {
        problems.push(`${folder} ${pkg.version}: its updates is ${JSON.stringify(updates)}, not "${feedUrl}"`);
      }
    }
    const notes = notesOf(hosted.get(feedPath), feedPath, problems);
    const entries = versions.map((pkg) => {
      const entry = {
        version: pkg.version,
        manifest: `${pkg.version}/${MANIFEST}`,
        integrity: integrityOf(pkg.bytes),
        ontologyVersion: typeof pkg.manifest.ontologyVersion === "string" ? pkg.manifest.ontologyVersion : "^1.0",
      };
      if (notes.has(pkg.version)) entry.notes = notes.get(pkg.version);
      return entry;
    });
    const name = versions[versions.length - 1].name;
    files.set(feedPath, { bytes: Buffer.from(text({ name, versions: entries })), from: "generated" });
  }
  return { files, problems };
}

export function builderHost({ builderHost, ...folders }) {
  return updateHosting(folders, (shipped, hosted) => planHosting({ shipped, hosted, builderHost: builderHost.replace(/\/+$/, "") }));
}

const main = () =>
  hostingMain({
    label: "builders",
    script: "web/scripts/builder-host.mjs",
    shipped: fileURLToPath(new URL("../../assets/builders/", import.meta.url)),
    hosting: fileURLToPath(new URL("../../hosting/builders/", import.meta.url)),
    update: (folders, settings) => builderHost({ ...folders, builderHost: settings.builderPublisherHost.value }),
  });

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) main();
