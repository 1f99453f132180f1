// Publishing into a real Solid server on loopback, in the same run:
// - FILES files of FILE_KB each uploaded by uploadSiteFiles, against the same
//   files sent as plain sequential PUTs with the same signed-in request function;
// - one publish of a microblog of POSTS posts step by step: graph, build (the
//   builder bundle run bare in Node; the sandbox's own cost is bench/build's),
//   upload, access (making it public) and the marker.
import "./node-window";
import "../../web/tests/it/browser-storage";
import { encodePath } from "../../web/lib";
import { listContainerTree } from "../../web/pod/containerTree";
import { publishSiteJson, setSitePublic, siteContainer, uploadSiteFiles, type SiteFile } from "../../web/pod/sitePublishing";
import { authFetch, signInForTest } from "../../web/tests/it/signed-in";
import startSolid from "../../web/tests/it/solid-server";
import type { PodAccount } from "../../web/tests/it/solid-server";
import { prepareContent } from "../build/content";
import { report, setting } from "../build/kit.mjs";

const [ROOT] = process.argv.slice(2);
const FILES = setting("FILES", 1000);
const FILE_KB = setting("FILE_KB", 20);
const ROUNDS = setting("ROUNDS", 3);
const POSTS = setting("POSTS", 1000);

const provided = new Map<string, unknown>();
const stopSolid = await startSolid({ provide: (key: string, value: unknown) => provided.set(key, value) } as never);
const loopback = await signInForTest(provided.get("pod") as PodAccount);

function syntheticSite(): SiteFile[] {
  const filler = "<p>" + "Notes from the marsh at first light. ".repeat(Math.ceil((FILE_KB * 1024) / 38)) + "</p>";
  return Array.from({ length: FILES }, (_, i) => ({
    path: i === 0 ? "index.html" : `p/${String(i).padStart(4, "0")}/index.html`,
    body: `<!doctype html><title>${i}</title>${filler}`.slice(0, FILE_KB * 1024),
  }));
}

async function plainPuts(container: string, files: SiteFile[]): Promise<void> {
  for (const file of files) {
    const res = await authFetch(container + encodePath(file.path), {
      method: "PUT",
      headers: { "Content-Type": "text/html" },
      body: typeof file.body === "string" ? file.body : (file.body as Uint8Array<ArrayBuffer>),
    });
    if (!res.ok) throw new Error(`PUT ${file.path}: ${res.status}`);
    await res.body?.cancel();
  }
}

const timed = async (work: () => Promise<unknown>) => {
  const t0 = performance.now();
  await work();
  return performance.now() - t0;
};

try {
  const files = syntheticSite();
  const megabytes = files.reduce((n, f) => n + (f.body as string).length, 0) / 1e6;
  console.log(`${files.length} files, ${megabytes.toFixed(1)} MB, ${ROUNDS} rounds (each to fresh folders)`);
  const run = crypto.randomUUID().slice(0, 6);
  const plain: number[] = [];
  const upload: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    // Alternating, so neither row gets the server warmer than the other.
    const container = await siteContainer(`bench-plain-${run}-${round}`);
    plain.push(await timed(() => plainPuts(container, files)));
    upload.push(await timed(() => uploadSiteFiles(`bench-upload-${run}-${round}`, files)));
  }
  report(`uploading ${files.length} files`, [
    { name: "plain sequential PUTs", times: plain },
    { name: "uploadSiteFiles", times: upload, baseline: "plain sequential PUTs", target: 1.1 },
  ]);

  const content = await prepareContent(ROOT, POSTS);
  const siteId = `bench-publish-${run}`;
  const steps: Record<string, number> = {};
  let graph: unknown;
  let built: SiteFile[] = [];
  const container = await siteContainer(siteId);
  steps.graph = await timed(async () => {
    graph = content.project(content.documents);
  });
  steps.build = await timed(async () => {
    built = ((await content.buildInNode(graph)) as { files: SiteFile[] }).files;
  });
  steps.upload = await timed(() => uploadSiteFiles(siteId, built));
  steps.access = await timed(() => setSitePublic(siteId, true, built.map((f) => f.path)));
  steps.marker = await timed(() => publishSiteJson(siteId));
  const total = Object.values(steps).reduce((a, b) => a + b, 0);
  console.log(`\n== one publish of ${POSTS} posts (${built.length} files) to ${container} ==`);
  for (const [step, ms] of Object.entries(steps)) {
    console.log(`${step.padEnd(8)} ${ms.toFixed(0).padStart(8)} ms ${((ms / total) * 100).toFixed(1).padStart(5)} %`);
  }
  console.log(`${"total".padEnd(8)} ${total.toFixed(0).padStart(8)} ms`);
  // What making it public costs without the uploaded paths: the folder tree listed first, one request per folder.
  const listing = await timed(() => listContainerTree(container, authFetch));
  console.log(`listing the folder tree, which access no longer needs when the pod's inheritance reaches the files: ${listing.toFixed(0)} ms`);
} finally {
  await loopback.close();
  await stopSolid();
}
