// A microblog site's build in headless Chromium, through the real sandbox of
// the built page under the stand-in host, against Hugo building the same
// content in the same run; then a one-edit rebuild, and projecting the site's
// documents into a graph against a JSON deep copy of them. See run.sh.
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import type { Page } from "playwright-core";
import { projectSite, type GraphNode } from "../../web/build/graph";
import { launchChromium, serveDist, withTestHost } from "../../web/tests/page/harness";
import { startStaticHost } from "../../web/tests/it/static-host";
import { editedDocuments, hugoSite, kitSource, listedDocuments, microblogModel, report, setting, SITE_URL } from "./kit.mjs";
import { makePosts } from "./posts.mjs";

const [DIST, MODELS, ROOT] = process.argv.slice(2);
const POSTS = setting("POSTS", 1000);
const RUNS = setting("RUNS", 10);
const WARMUP = setting("WARMUP", 2);
// Projection is quick: more rounds, so the medians are not one timer tick.
const PROJECT_RUNS = setting("PROJECT_RUNS", 200);

const MODEL = microblogModel(ROOT);
const project = (documents: readonly GraphNode[]) => projectSite({ documents, modelId: "microblog", modelGraph: MODEL, siteUrl: SITE_URL });
const timed = <T>(f: () => T): [number, T] => {
  const t0 = performance.now();
  const value = f();
  return [performance.now() - t0, value];
};
const progress = (what: string, round: number, total: number, warm: number) =>
  process.stdout.write(`\r  ${what} ${round + 1}/${total}${round < warm ? " (warm-up)" : ""}   `);

const posts = makePosts(POSTS);
const documents = listedDocuments(posts);
const graph = project(documents);
console.log(`a microblog of ${POSTS} posts in en and nl: ${graph["@graph"].length} graph nodes, ${(JSON.stringify(graph).length / 1e6).toFixed(2)} MB of JSON`);

// ---- projecting the documents, against a deep copy of them ----
const projection: number[] = [];
const deepCopy: number[] = [];
for (let round = 0; round < WARMUP * 10 + PROJECT_RUNS; round++) {
  const [p] = timed(() => project(documents));
  const [c] = timed(() => JSON.parse(JSON.stringify(documents)));
  if (round >= WARMUP * 10) projection.push(p), deepCopy.push(c);
}

// ---- the builds ----
const bundle = join(ROOT, "assets/builders/microblog/0.3.0/builder.js");
const { build: buildInNode } = (await import(pathToFileURL(bundle).href)) as { build: (g: unknown) => { files: unknown[] } };
const hugo = hugoSite(posts);
const hugoOut = hugo.files();

const modelHost = await startStaticHost(MODELS);
const server = await serveDist(DIST);
const browser = await launchChromium();
try {
  const page: Page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(120_000);
  page.on("pageerror", (e) => console.error(`page: ${e.message}`));
  await withTestHost(page, {}, { modelHost: modelHost.url });
  await page.goto(`${server.url}/`);
  await page.waitForFunction(() => "__kelvane" in window);
  await page.evaluate(kitSource);
  const call = <T>(method: string, ...args: unknown[]): Promise<T> =>
    page.evaluate(([m, a]) => (window as any).__buildBench[m as string](...(a as unknown[])), [method, args] as const) as Promise<T>;
  console.log(`Chromium: the builder ${await call<string>("prepare")}`);
  await call("setGraph", graph);

  const rows = { chromium: [] as number[], sandbox: [] as number[], clone: [] as number[], node: [] as number[], hugo: [] as number[] };
  for (let round = 0; round < WARMUP + RUNS; round++) {
    const chromium = await call<number>("build");
    const sandbox = await call<number>("sandboxOnly");
    const clone = await call<number>("cloneOutput");
    const [node] = timed(() => buildInNode(JSON.parse(JSON.stringify(graph))));
    const hugoMs = hugo.run();
    if (round >= WARMUP) {
      rows.chromium.push(chromium);
      rows.sandbox.push(sandbox);
      rows.clone.push(clone);
      rows.node.push(node);
      rows.hugo.push(hugoMs);
    }
    progress("build round", round, WARMUP + RUNS, WARMUP);
  }
  process.stdout.write("\n");
  const ours = await call<{ files: number; bytes: number }>("lastOutput");

  // ---- one edit: a different post's body each round, projected again, then built again ----
  const reprojection: number[] = [];
  const rebuild: number[] = [];
  for (let round = 0; round < WARMUP + RUNS; round++) {
    const index = (round * 37 + 11) % POSTS;
    const edited = editedDocuments(documents, index);
    const [p, next] = timed(() => project(edited));
    await call("setGraph", next);
    const ms = await call<number>("build");
    const page = await call<string | null>("bodyOf", `p/${posts[index].id}/index.html`);
    if (!page?.includes("An edited line.")) throw new Error(`the rebuild after editing post ${index} does not show the edit`);
    if (round >= WARMUP) reprojection.push(p), rebuild.push(ms);
    progress("rebuild round", round, WARMUP + RUNS, WARMUP);
  }
  process.stdout.write("\n");

  const mb = (n: number) => `${(n / 1e6).toFixed(1)} MB`;
  console.log(`output: ours ${ours.files} files, ${mb(ours.bytes)}; Hugo's ${hugoOut.files} files, ${mb(hugoOut.bytes)}`);
  report(`Chromium, ${POSTS} bilingual posts: milliseconds per build`, [
    { name: "Hugo (hugo --quiet -d, process start included)", times: rows.hugo },
    { name: "buildWithBuilder, sandboxed, built-in record", times: rows.chromium, baseline: "Hugo (hugo --quiet -d, process start included)", target: 1 },
    { name: "  of which: runBuilderSandbox alone", times: rows.sandbox, baseline: "Hugo (hugo --quiet -d, process start included)" },
    { name: "  of which: one structured clone of the output", times: rows.clone },
    { name: "the builder's build() in Node, no sandbox", times: rows.node, baseline: "Hugo (hugo --quiet -d, process start included)" },
  ]);
  report("one edit (a post's body changed), milliseconds", [
    { name: "projection of the edited documents (Node)", times: reprojection },
    { name: "rebuild after the graph (buildWithBuilder)", times: rebuild, ms: 100 },
  ]);
  report(`projecting ${documents.length} listed documents, milliseconds`, [
    { name: "JSON deep copy of the documents", times: deepCopy },
    { name: "projectSite with the microblog model", times: projection, baseline: "JSON deep copy of the documents" },
  ]);
} finally {
  await browser.close();
  await server.close();
  await modelHost.close();
  hugo.remove();
}
