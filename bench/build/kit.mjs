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
  let timedSource;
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
      // The same module with its build timed inside the worker, to tell the builder's own time from the sandbox's.
      const exported = /export\s*\{\s*([\w$]+) as build\s*\}\s*;?/.exec(source);
      if (!exported) throw new Error("the builder module's build export is not where the bench looks for it");
      timedSource =
        source.replace(exported[0], "") +
        `\nexport function build(g) { const t0 = performance.now(); const r = ${exported[1]}(g); return { files: r.files, ms: performance.now() - t0 }; }\n`;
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
    /** The builder's build() as timed inside the sandbox's worker. */
    async insideWorker() {
      return (await api.runBuilderSandbox({ source: timedSource, doc: graph })).ms;
    },
    /** The same run handing back no files: the sandbox's time without the output's way back. */
    async withoutOutput() {
      const t0 = performance.now();
      await api.runBuilderSandbox({ source: timedSource.replace("return { files: r.files,", "return { files: [],"), doc: graph });
      return performance.now() - t0;
    },
    /** A builder that builds nothing: the frame, the worker and the graph's way in. */
    async emptyBuilder() {
      const t0 = performance.now();
      await api.runBuilderSandbox({ source: "export function build() { return { files: [] }; }", doc: graph });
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

export { setting } from "../setting.mjs";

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

// ---- the rounds, run the same way in both ----

const progress = (what, round, total, warm) =>
  process.stdout.write(`\r  ${what} ${round + 1}/${total}${round < warm ? " (warm-up)" : ""}   `);

const timed = (f) => {
  const t0 = performance.now();
  f();
  return performance.now() - t0;
};

/**
 * The whole builds, interleaved round by round with Hugo's and with the
 * builder run bare in Node, so a slow spell of the machine falls on all.
 * `call(method, ...args)` runs a kit method in the page and answers its value.
 */
export async function buildRounds({ call, graph, hugo, buildInNode, runs, warmup }) {
  const rows = { build: [], sandbox: [], inside: [], bare: [], empty: [], clone: [], node: [], hugo: [] };
  await call("setGraph", graph);
  for (let round = 0; round < warmup + runs; round++) {
    const build = await call("build");
    const sandbox = await call("sandboxOnly");
    const clone = await call("cloneOutput");
    const inside = await call("insideWorker");
    const bare = await call("withoutOutput");
    const empty = await call("emptyBuilder");
    const node = timed(() => buildInNode(JSON.parse(JSON.stringify(graph))));
    const hugoMs = hugo.run();
    if (round >= warmup) {
      rows.build.push(build);
      rows.sandbox.push(sandbox);
      rows.clone.push(clone);
      rows.inside.push(inside);
      rows.bare.push(bare);
      rows.empty.push(empty);
      rows.node.push(node);
      rows.hugo.push(hugoMs);
    }
    progress("build round", round, warmup + runs, warmup);
  }
  process.stdout.write("\n");
  return { ...rows, output: await call("lastOutput") };
}

/** One edit per round, a different post's body each time: projected again (here), then built again (in the page). */
export async function rebuildRounds({ call, documents, posts, project, runs, warmup }) {
  const rows = { projection: [], rebuild: [] };
  for (let round = 0; round < warmup + runs; round++) {
    const index = (round * 37 + 11) % posts.length;
    const edited = editedDocuments(documents, index);
    let next;
    const projection = timed(() => (next = project(edited)));
    await call("setGraph", next);
    const rebuild = await call("build");
    const page = await call("bodyOf", `p/${posts[index].id}/index.html`);
    if (!page?.includes("An edited line.")) throw new Error(`the rebuild after editing post ${index} does not show the edit`);
    if (round >= warmup) rows.projection.push(projection), rows.rebuild.push(rebuild);
    progress("rebuild round", round, warmup + runs, warmup);
  }
  process.stdout.write("\n");
  return rows;
}

const HUGO = "Hugo (hugo --quiet -d, process start included)";
const mb = (n) => `${(n / 1e6).toFixed(1)} MB`;

/** The build and rebuild tables of one run (`where`: Chromium, the application). */
export function reportBuilds(where, count, builds, hugoOut, rebuilds) {
  console.log(`output: ours ${builds.output.files} files, ${mb(builds.output.bytes)}; Hugo's ${hugoOut.files} files, ${mb(hugoOut.bytes)}`);
  report(`${where}, ${count} bilingual posts: milliseconds per build`, [
    { name: HUGO, times: builds.hugo },
    { name: "buildWithBuilder, sandboxed, built-in record", times: builds.build, baseline: HUGO, target: 1 },
    { name: "  runBuilderSandbox alone", times: builds.sandbox, baseline: HUGO },
    { name: "  build() timed inside the worker", times: builds.inside, baseline: HUGO },
    { name: "  the sandbox handing back no files", times: builds.bare, baseline: HUGO },
    { name: "  a builder that builds nothing", times: builds.empty },
    { name: "  one structured clone of the output, in the page", times: builds.clone },
    { name: "the builder's build() in Node, no sandbox", times: builds.node, baseline: HUGO },
  ]);
  report(`${where}, one edit (a post's body changed): milliseconds`, [
    { name: "projection of the edited documents (Node)", times: rebuilds.projection },
    { name: "rebuild after the graph (buildWithBuilder)", times: rebuilds.rebuild, ms: 100 },
  ]);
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
  const f = (ms) => ms.toFixed(ms < 10 ? 3 : 1).padStart(8);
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
