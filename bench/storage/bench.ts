// Store management in headless Chromium (IndexedDB), through the real sync
// server, signed in against a real Solid server; see run.sh.
import { randomBytes, randomUUID } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "vite";
import { clientGrant } from "../../web/tests/it/test-windows";
import { launchChromium, serveDist } from "../../web/tests/page/harness";
import setupSolid, { createAccount, type PodAccount } from "../../web/tests/it/solid-server";
import { engineFetch, siteDatabase, startSyncStack } from "../../web/tests/it/sync-stack";

const DOCS = Number(process.argv[2] ?? 18000);
const STORES = Number(process.argv[3] ?? 20);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const SMALL = 50;
// The store's catch-up pulls in batches of this size.
const STORE_BATCH = 2000;
const LIMIT_MS = 60_000;

const sec = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const hex = () => randomBytes(16).toString("hex");

let pod!: PodAccount;
const stopSolid = await setupSolid({ provide: (_k: string, v: PodAccount) => (pod = v) } as never);
const stack = await startSyncStack([pod.base]);
const outDir = await mkdtemp(path.join(tmpdir(), "kelvane-storage-bench-"));
const browser = await launchChromium();
let site: Awaited<ReturnType<typeof serveDist>> | undefined;
try {
  const root = process.env.APP_WINDOWS!;
  await build({ root, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  site = await serveDist(outDir);
  const account = await createAccount(pod.base, `bench-${randomUUID().slice(0, 6)}`);
  const grant = await clientGrant(pod.base, account);
  const page = await (await browser.newContext()).newPage();
  page.on("pageerror", (e) => console.error(`page: ${e.message}`));
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => document.title === "ready");
  await page.evaluate((g) => (window as any).__app.storage.setSyncServerAddress(g), stack.info.gateway);
  const signIn = () => page.evaluate((g) => (window as any).__app.signIn(g), grant);
  await signIn();
  await page.waitForFunction(() => (window as any).__app.storage.storageState().syncStatus === "idle", null, { timeout: 60_000 });

  // A site another device has filled and mirrored: n documents and their projection records.
  const seed = async (n: number): Promise<{ siteId: string; url: string }> => {
    const siteId = `bench-${randomUUID().slice(0, 8)}`;
    const claimed = await page.evaluate(
      ([server, id]) => (window as any).__app.storage.claimSite(server, (window as any).__app.authFetch, id),
      [stack.info.gateway, siteId],
    );
    if (claimed !== "created") throw new Error(`claim ${siteId}: ${claimed}`);
    const db = siteDatabase(account.webId, siteId);
    for (let i = 0; i < n; i += 1000) {
      const docs: object[] = [];
      for (let j = i; j < Math.min(n, i + 1000); j++) {
        const id = randomUUID();
        const rev = `1-${hex()}`;
        docs.push({ _id: id, _rev: rev, "@id": id, "@type": "Post", title: `Post ${j}`, body: `Body of post ${j}.` });
        docs.push({ _id: `tarnwick:projection:${id}`, _rev: `1-${hex()}`, rev, etag: `"${hex()}"` });
      }
      const res = await engineFetch(stack.info, `${db}/_bulk_docs`, { method: "POST", body: JSON.stringify({ docs, new_edits: false }) });
      if (res.status !== 201) throw new Error(`seeding: ${res.status} ${await res.text()}`);
    }
    return { siteId, url: `${stack.info.gateway}db/${db}` };
  };

  console.log(`== first sync of ${DOCS} documents (and their ${DOCS} projection records), IndexedDB in headless Chromium`);
  const plain: number[] = [];
  const plainDefault: number[] = [];
  const ours: { ready: number; idle: number }[] = [];
  const pull = async (url: string, batch?: number) => {
    const p = await page.evaluate(([u, b]) => (window as any).__app.plainPull(u, b), [url, batch] as const);
    if (p.docs !== 2 * DOCS) throw new Error(`plain pull got ${p.docs} documents`);
    return p.ms as number;
  };
  for (let r = 0; r < ROUNDS; r++) {
    await signIn();
    const fresh = await seed(DOCS);
    plain.push(await pull(fresh.url, STORE_BATCH));
    plainDefault.push(await pull(fresh.url));
    const s = await page.evaluate((id) => (window as any).__app.firstSync(id), fresh.siteId);
    if (!s.ok || s.docs !== 2 * DOCS) throw new Error(`store first sync: ${JSON.stringify(s)}`);
    ours.push(s);
    console.log(
      `  round ${r + 1}: plain pull ${sec(plain[r])} (batches of ${STORE_BATCH}), ${sec(plainDefault[r])} (PouchDB's default batches); ` +
        `site store ready ${sec(s.ready)}, mirror idle ${sec(s.idle)}`,
    );
  }
  const base = median(plain);
  const ready = median(ours.map((o) => o.ready));
  const idle = median(ours.map((o) => o.idle));
  console.log(
    `first sync, median of ${ROUNDS}: plain PouchDB pull ${sec(base)} in batches of ${STORE_BATCH} (baseline), ${sec(median(plainDefault))} in its default batches; ` +
      `site store ready ${sec(ready)} (${(ready / base).toFixed(2)}x), mirror idle ${sec(idle)} (${(idle / base).toFixed(2)}x)`,
  );

  // A plain live sync holds one long poll to the sync server, and a browser keeps
  // at most six HTTP/1.1 connections per host: past that, the rest wait. Site
  // stores share the account's one updates request instead.
  for (const count of [...new Set([Math.min(5, STORES), STORES])]) {
    console.log(`== opening ${count} site stores of ${SMALL} documents until every one is idle (at most ${LIMIT_MS / 1000} s)`);
    const plainAll: number[] = [];
    const oursAll: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      await signIn();
      const sites = [];
      for (let i = 0; i < count; i++) sites.push(await seed(SMALL));
      const p = await page.evaluate(([urls, ms]) => (window as any).__app.plainSyncAll(urls, ms), [sites.map((s) => s.url), LIMIT_MS] as const);
      const o = await page.evaluate(([ids, ms]) => (window as any).__app.openAll(ids, ms), [sites.map((s) => s.siteId), LIMIT_MS] as const);
      plainAll.push(p.ms);
      oursAll.push(o.ms);
      const told = (x: { ms: number; idle: number }) => (x.idle === count ? sec(x.ms) : `${x.idle} of ${count} idle after ${sec(x.ms)}`);
      console.log(`  round ${r + 1}: plain live syncs ${told(p)}; site stores ${told(o)}`);
      await page.evaluate(async (ids) => {
        for (const id of ids) await (window as any).__app.storage.closeSiteStore(id);
      }, sites.map((s) => s.siteId));
    }
    const pa = median(plainAll);
    const oa = median(oursAll);
    console.log(`${count} stores idle, median of ${ROUNDS}: plain live syncs ${sec(pa)} (baseline); site stores ${sec(oa)} (${(oa / pa).toFixed(2)}x)`);
  }
} finally {
  await browser.close();
  await site?.close();
  await stack.stop();
  await stopSolid();
  await rm(outDir, { recursive: true, force: true });
}
