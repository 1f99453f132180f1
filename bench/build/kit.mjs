// What the Chromium and application runs share: the page-side timing kit
// (sent to the page as text, so it must stay self-contained), the content,
// its projection, Hugo's runs and the report.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { microblogGraph, writeHugoSite } from "./posts.mjs";

/**
 * Installs window.__buildBench: the built-in microblog builder as the page
 * lists it, built with `buildWithBuilder` on the graph last handed over.
 * Every figure is taken in the page, around the one call.
 */
export function installBuildKit() {
  const api = window.__kelvane.build;
  // A v2 package never asks the host for anything; a command would be a fault.
  const invoke = (cmd) => Promise.reject(new Error(`the build asked the host for ${cmd}`));
  let builder;
  let source;
  let graph;
  let last;
  const sizeOf = (files) => files.reduce((n, f) => n + (typeof f.body === "string" ? new TextEncoder().encode(f.body).length : f.body.byteLength), 0);
  window.__buildBench = {
    async prepare() {
      const listed = await api.listAvailableBuilders();
      builder = listed.find((r) => r.source === "builtin" && /microblog/i.test(r.id));
      if (!builder) throw new Error(`no built-in microblog builder among ${listed.map((r) => r.id).join(", ") || "none"}`);
      const pkg = await api.loadPackage(builder);
      source = new TextDecoder().decode(pkg.files.get(pkg.manifest.entry));
      return builder.id;
    },
    setGraph(g) {
      graph = g;
      return true;
    },
    /** One whole build: load and verify the package, both clone hops, the output check, the assets. */
    async build() {
      const t0 = performance.now();
      const result = await api.buildWithBuilder({ builder, doc: graph, invoke, loadPackage: api.loadPackage });
      const ms = performance.now() - t0;
      last = result.files;
      return ms;
    },
    /** The sandbox alone on the same graph: the frame, the worker, the module and the builder's run. */
    async sandboxOnly() {
      const t0 = performance.now();
      await api.runBuilderSandbox({ source, doc: graph });
      return performance.now() - t0;
    },
    /** One structured clone of the last build's files, as each hop back from the worker makes. */
    cloneOutput() {
      const t0 = performance.now();
      structuredClone(last);
      return performance.now() - t0;
    },
    lastOutput() {
      return { files: last.length, bytes: sizeOf(last) };
    },
    /** One file of the last build as text, to see that an edit reached it. */
    bodyOf(path) {
      const f = last.find((x) => x.path === path);
      return f ? (typeof f.body === "string" ? f.body : new TextDecoder().decode(f.body)) : null;
    },
  };
  return true;
}

export const kitSource = `(${installBuildKit.toString()})()`;

export const setting = (name, fallback) => {
  const raw = process.env[name];
  if (raw === undefined || raw === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 0) throw new Error(`${name} must be a whole number, not ${raw}`);
  return n;
};

/** The shipped microblog model's graph, from the repository at `root` (this file runs bundled elsewhere). */
export const microblogModel = (root) =>
  JSON.parse(readFileSync(join(root, "assets/ontologies/microblog/1.0.0/ontology.json"), "utf8"))["@graph"];
export const SITE_URL = "https://bench.example/";

/** The site's documents as the content layer lists them: the site document names its model. */
export function listedDocuments(posts) {
  const docs = microblogGraph(posts, SITE_URL)["@graph"];
  docs[0] = { ...docs[0], ontology: "microblog" };
  return docs;
}

/** The same documents with one post's body changed, as one edit leaves them. */
export function editedDocuments(docs, index) {
  const at = 1 + index;
  const old = docs[at];
  const next = docs.slice();
  next[at] = { ...old, body: { ...old.body, en: `${old.body.en}\n\nAn edited line.` }, _rev: `2-${old["@id"]}` };
  return next;
}

/** A Hugo project of the posts in a fresh folder; `run()` builds it into a fresh output folder. */
export function hugoSite(posts) {
  const dir = mkdtempSync(join(tmpdir(), "kelvane-bench-hugo-"));
  writeHugoSite(dir, posts);
  let n = 0;
  return {
    dir,
    run() {
      const out = join(dir, `out-${n++}`);
      const t0 = performance.now();
      const done = spawnSync("hugo", ["--quiet", "-d", out], { cwd: dir, encoding: "utf8" });
      const ms = performance.now() - t0;
      if (done.status !== 0) throw new Error(`hugo failed (${done.status}): ${done.stderr || done.error}`);
      rmSync(out, { recursive: true, force: true });
      return ms;
    },
    files() {
      const out = join(dir, "out-count");
      spawnSync("hugo", ["--quiet", "-d", out], { cwd: dir });
      const listed = spawnSync("find", [out, "-type", "f"], { encoding: "utf8" }).stdout.trim().split("\n").length;
      const bytes = Number(spawnSync("du", ["-sb", out], { encoding: "utf8" }).stdout.split("\t")[0]);
      rmSync(out, { recursive: true, force: true });
      return { files: listed, bytes };
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// ---- statistics and the report ----

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(sorted.length * q) - 1))];
export function summary(times) {
  const s = [...times].sort((a, b) => a - b);
  return { median: quantile(s, 0.5), min: s[0], max: s[s.length - 1], n: s.length };
}

/**
 * Prints one table. `rows`: { name, times, baseline?: name of another row,
 * target?: the ratio to meet against it, or ms?: a limit in milliseconds }.
 */
export function report(title, rows) {
  const figures = new Map(rows.map((r) => [r.name, summary(r.times)]));
  const f = (ms) => ms.toFixed(1).padStart(8);
  console.log(`\n== ${title} ==`);
  console.log(`${"row".padEnd(50)} ${"n".padStart(3)} ${"median".padStart(8)} ${"min".padStart(8)} ${"max".padStart(8)}   against`);
  for (const r of rows) {
    const m = figures.get(r.name);
    let against = "";
    if (r.baseline) {
      const ratio = m.median / figures.get(r.baseline).median;
      const verdict = r.target === undefined ? "" : ratio <= r.target ? `: meets <= ${r.target.toFixed(1)}x` : `: MISSES <= ${r.target.toFixed(1)}x`;
      against = `  x${ratio.toFixed(2)} of ${r.baseline}${verdict}`;
    } else if (r.ms !== undefined) {
      against = `  ${m.median <= r.ms ? "meets" : "MISSES"} <= ${r.ms} ms`;
    }
    console.log(`${r.name.padEnd(50)} ${String(m.n).padStart(3)} ${f(m.median)} ${f(m.min)} ${f(m.max)}${against}`);
  }
}
