// The same builds in the real application through WebKitWebDriver, timed in
// the page by the same kit as the Chromium run, against Hugo in the same run.
// Run under a display and a session bus; see run.sh.
import { startDriver } from "../../tests/app/harness.mjs";
import { startStaticHost } from "../../tools/static-host.mjs";
import { buildRounds, kitSource, rebuildRounds, reportBuilds, setting } from "./kit.mjs";
import { prepareContent } from "./content";

const [MODELS, ROOT] = process.argv.slice(2);
const POSTS = setting("POSTS", 1000);
const RUNS = setting("RUNS", 10);
const WARMUP = setting("WARMUP", 2);

async function ok(answer: Promise<any>, what: string) {
  const got = await answer;
  if (got && typeof got === "object" && "error" in got) throw new Error(`${what}: ${got.error}`);
  return got?.ok;
}

const content = await prepareContent(ROOT, POSTS);
const modelHost = await startStaticHost(MODELS);
const driver = await startDriver({ KELVANE_MODEL_HOST: modelHost.url });
let s: any;
try {
  s = await driver.session();
  await s.request("POST", "/timeouts", { script: 120000 });
  await s.waitFor(() => s.execute('return "__kelvane" in window && document.readyState === "complete";'), "the page to start", 30000);
  await ok(s.run(`return ${kitSource};`), "installing the timing kit");
  const call = (method: string, ...args: unknown[]) => ok(s.run("return await window.__buildBench[a[0]](...a[1]);", [method, args]), method);
  console.log(`the application: the builder ${await call("prepare")}`);
  const builds = await buildRounds({ call, ...content, runs: RUNS, warmup: WARMUP });
  const rebuilds = await rebuildRounds({ call, ...content, runs: RUNS, warmup: WARMUP });
  reportBuilds("the application", POSTS, builds, content.hugo.files(), rebuilds);
} finally {
  await s?.close().catch(() => undefined);
  await driver.stop();
  await modelHost.close();
  content.hugo.remove();
}
process.exit(0);
