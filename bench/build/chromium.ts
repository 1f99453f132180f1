// A microblog site's build in headless Chromium, through the real sandbox of
// the built page under the stand-in host, against Hugo building the same
// content in the same run; then a one-edit rebuild, and projecting the site's
// documents into a graph against a JSON deep copy of them. See run.sh.
import type { Page } from "playwright-core";
import { launchChromium, serveDist, withTestHost } from "../../web/tests/page/harness";
import { startStaticHost } from "../../web/tests/it/static-host";
import { buildRounds, kitSource, rebuildRounds, report, reportBuilds, setting } from "./kit.mjs";
import { prepareContent } from "./content";

const [DIST, MODELS, ROOT] = process.argv.slice(2);
const POSTS = setting("POSTS", 1000);
const RUNS = setting("RUNS", 10);
const WARMUP = setting("WARMUP", 2);
// Projection is quick: more rounds, so the medians are not one timer tick.
const PROJECT_RUNS = setting("PROJECT_RUNS", 200);

const content = await prepareContent(ROOT, POSTS);
const { documents, project } = content;

// ---- projecting the documents, against a deep copy of them ----
const projection: number[] = [];
const deepCopy: number[] = [];
for (let round = 0; round < WARMUP * 10 + PROJECT_RUNS; round++) {
  let t0 = performance.now();
  project(documents);
  const p = performance.now() - t0;
  t0 = performance.now();
  JSON.parse(JSON.stringify(documents));
  const c = performance.now() - t0;
  if (round >= WARMUP * 10) projection.push(p), deepCopy.push(c);
}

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
  const call = (method: string, ...args: unknown[]): Promise<any> =>
    page.evaluate(([m, a]) => (window as any).__buildBench[m as string](...(a as unknown[])), [method, args] as const);
  console.log(`Chromium: the builder ${await call("prepare")}`);
  const builds = await buildRounds({ call, ...content, runs: RUNS, warmup: WARMUP });
  const rebuilds = await rebuildRounds({ call, ...content, runs: RUNS, warmup: WARMUP });
  reportBuilds("Chromium", POSTS, builds, content.hugo.files(), rebuilds);
  report(`projecting ${documents.length} listed documents: milliseconds`, [
    { name: "JSON deep copy of the documents", times: deepCopy },
    { name: "projectSite with the microblog model", times: projection, baseline: "JSON deep copy of the documents" },
  ]);
} finally {
  await browser.close();
  await server.close();
  await modelHost.close();
  content.hugo.remove();
}
