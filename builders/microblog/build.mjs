#!/usr/bin/env node
// Bundles the built-in microblog builder into its shipped package:
// assets/builders/microblog/<VERSION>/ (builder.js, the style sheets, the icon and
// driftmark.builder.json with their integrity strings) and assets/builders/index.json.
// Only that version is shipped: files of earlier ones are removed (they stay
// published under hosting/builders). With --check it builds in memory and
// exits 1 when a shipped file is stale, missing or left over.
//
//   node builders/microblog/build.mjs [--check]

import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(HERE, "../..");
const WEB_MODULES = join(ROOT, "web/node_modules");
// The builder has no packages of its own: esbuild, marked and xss come from the web project.
const esbuild = createRequire(join(WEB_MODULES, "esbuild/package.json"))("esbuild");

export const VERSION = "0.4.0";
const SHIPPED = "assets/builders/microblog";
export const PACKAGE = `${SHIPPED}/${VERSION}`;
export const INDEX = "assets/builders/index.json";

const STATIC = [
  ["assets/_app/immutable/assets/_layout.BEilgKGH.css", "static/layout.css"],
  ["assets/_app/immutable/assets/_page._xrOZLpi.css", "static/page.css"],
  ["assets/icon.svg", "static/icon.svg"],
];

export function integrityOf(bytes) {
  return "sha256-" + createHash("sha256").update(bytes).digest("base64");
}

// marked's MIT notice travels with the copy of it inside the bundle.
function markedNotice() {
  const source = readFileSync(join(WEB_MODULES, "marked/lib/marked.esm.js"), "utf8");
  return /^\/\*\*[\s\S]*?\*\//.exec(source)[0].replace(/^\/\*\*/, "/*!");
}

// xss and the cssfilter it requires carry their notices in their LICENSE files only.
function licenseNotice(name) {
  const { version } = JSON.parse(readFileSync(join(WEB_MODULES, name, "package.json"), "utf8"));
  const license = readFileSync(join(WEB_MODULES, name, "LICENSE"), "utf8").trim().replaceAll("*/", "* /");
  return `/*!\n * ${name} v${version}\n *\n${license
    .split("\n")
    .map((line) => (line ? ` * ${line}` : " *"))
    .join("\n")}\n */`;
}

const NOTICES = () => [markedNotice(), licenseNotice("xss"), licenseNotice("cssfilter")].join("\n");

async function bundle() {
  const result = await esbuild.build({
    entryPoints: [join(HERE, "src/index.ts")],
    absWorkingDir: ROOT,
    nodePaths: [WEB_MODULES],
    // The type checker maps "marked" to its declarations; the bundle must take the module.
    tsconfigRaw: {},
    bundle: true,
    format: "esm",
    platform: "neutral",
    // xss is CommonJS with only a "main" field, which the neutral platform does not read by itself.
    mainFields: ["module", "main"],
    target: "es2022",
    minify: true,
    charset: "utf8",
    legalComments: "eof",
    banner: { js: NOTICES() },
    write: false,
    logLevel: "silent",
  });
  return Buffer.from(result.outputFiles[0].contents);
}

/** Every shipped file of the package, by path from the repository root. */
export async function planPackage() {
  const files = new Map();
  const inPackage = new Map([["builder.js", await bundle()]]);
  for (const [path, source] of STATIC) inPackage.set(path, readFileSync(join(HERE, source)));
  const manifest = {
    manifest: 2,
    name: "Microblog",
    description: "Short posts with tags, indexed by Octothorpes.",
    version: VERSION,
    ontology: "https://vocab.kelvane.app/vocab/microblog#",
    ontologyVersion: "^1.0",
    updates: "https://builders.kelvane.app/microblog/versions.json",
    entry: "builder.js",
    files: Object.fromEntries([...inPackage].map(([path, bytes]) => [path, integrityOf(bytes)])),
  };
  for (const [path, bytes] of inPackage) files.set(`${PACKAGE}/${path}`, bytes);
  files.set(`${PACKAGE}/driftmark.builder.json`, Buffer.from(JSON.stringify(manifest, null, 2) + "\n"));
  files.set(INDEX, Buffer.from(JSON.stringify([`microblog/${VERSION}/driftmark.builder.json`], null, 2) + "\n"));
  return files;
}

function listFiles(root, dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => relative(root, join(e.parentPath, e.name)).split("\\").join("/"));
}

/** What differs between the planned files and the repository: stale, missing or extra files. */
export function staleFiles(planned, root = ROOT) {
  const stale = [];
  for (const [path, bytes] of planned) {
    const at = join(root, path);
    if (!existsSync(at)) stale.push(`missing: ${path}`);
    else if (!readFileSync(at).equals(bytes)) stale.push(`stale: ${path}`);
  }
  for (const path of listFiles(root, join(root, SHIPPED))) if (!planned.has(path)) stale.push(`extra: ${path}`);
  return stale;
}

/** Folders under the shipped builder's folder that hold no file any more, deepest first. */
function emptyFolders(root) {
  const dir = join(root, SHIPPED);
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isDirectory())
    .map((e) => join(e.parentPath, e.name))
    .filter((d) => listFiles(d, d).length === 0)
    .sort((a, b) => b.length - a.length);
}

async function main() {
  const check = process.argv.includes("--check");
  const planned = await planPackage();
  const stale = staleFiles(planned);
  if (stale.length === 0) {
    console.log("microblog: the shipped package is up to date");
  } else if (check) {
    console.error("microblog: the shipped package is out of date (run node builders/microblog/build.mjs):\n  " + stale.join("\n  "));
    process.exit(1);
  } else {
    for (const [path, bytes] of planned) {
      mkdirSync(dirname(join(ROOT, path)), { recursive: true });
      writeFileSync(join(ROOT, path), bytes);
    }
    for (const line of stale) if (line.startsWith("extra: ")) rmSync(join(ROOT, line.slice("extra: ".length)));
    for (const dir of emptyFolders(ROOT)) rmSync(dir, { recursive: true });
    console.log("microblog: wrote\n  " + stale.join("\n  "));
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) await main();
