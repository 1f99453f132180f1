// The content layer in headless Chromium (IndexedDB), against plain PouchDB
// writes in the same page; signed out first, then signed in through the real
// sync server and Solid server on loopback. See run.sh.
import { randomUUID } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { clientGrant } from "../../web/tests/it/test-windows";
import { launchChromium, serveDist } from "../../web/tests/page/harness";
import setupSolid, { createAccount, type PodAccount } from "../../web/tests/it/solid-server";
import { startSyncStack } from "../../web/tests/it/sync-stack";

const ITEMS = Number(process.argv[2] ?? 1000);
const UPDATES = Number(process.argv[3] ?? 100);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const MODES = (process.env.MODES ?? "out,in").split(",");
// The site being edited reloads its whole listing after each write: ACTIVE_ITEMS
// bounds that run, which grows with the square of the item count.
const ACTIVE_ITEMS = Number(process.env.ACTIVE_ITEMS ?? 300);
const LIST_TARGET_MS = 100;
const RATIO_TARGET = 1.5;

interface Times {
  create: number;
  list: number;
  update: number;
  listed: number;
  calls: Record<"create" | "update", Record<"listItems" | "readSiteList", { calls: number; ms: number }>>;
}
type Step = "create" | "list" | "update";
const STEPS: Step[] = ["create", "list", "update"];

const ms = (v: number) => `${v.toFixed(0)} ms`;
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const app = (page: Page) => page as Page & { evaluate: Page["evaluate"] };

async function openPage(browser: Browser, url: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  page.on("pageerror", (e) => console.error(`page: ${e.message}`));
  await page.goto(`${url}/index.html`);
  await page.waitForFunction(() => document.title === "ready");
  return page;
}

async function newSite(page: Page, signedIn: boolean): Promise<string> {
  return app(page).evaluate(
    async ([signedIn]) => {
      const { content, storage } = (window as any).__app;
      await storage.waitUntilReady();
      const slug = `bench-${crypto.randomUUID().slice(0, 8)}`;
      // Signed in, the sync server grants the id as making a site does.
      const id = signedIn ? await content.uniqueSiteId(slug) : slug;
      await content.createSite({ "@id": id, "@type": "Config", title: `Bench ${id}`, ontology: "microblog", defaultLanguage: "en", languages: ["en"] });
      return id;
    },
    [signedIn] as const,
  );
}

/**
 * Until the site's mirror into the pod has caught up. The store stays open, as in the
 * application: reading the site list would open it again anyway.
 */
async function settle(page: Page, siteId: string): Promise<number> {
  return app(page).evaluate(async (id) => {
    const { storage } = (window as any).__app;
    const t = performance.now();
    await (await storage.siteStore(id)).idle();
    return performance.now() - t;
  }, siteId);
}

/** How often the loop's writes made store management reload the site and the site list, and for how long. */
function called(t: Times, loop: "create" | "update"): string {
  const { listItems: l, readSiteList: s } = t.calls[loop];
  return `${loop}: ${l.calls} listings of the site (${ms(l.ms)} running), ${s.calls} site list reads (${ms(s.ms)} running)`;
}

function check(t: Times, n: number, label: string): void {
  // The site document is listed beside the items.
  if (t.listed < n) throw new Error(`${label} listed ${t.listed} of ${n} items`);
}

async function measure(page: Page, signedIn: boolean): Promise<void> {
  const raw: Times[] = [];
  const quiet: Times[] = [];
  const rawSmall: Times[] = [];
  const rawFollowed: Times[] = [];
  const active: Times[] = [];
  const idle: number[] = [];
  const rawBusy: Times[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    raw.push(await app(page).evaluate(([n, u]) => (window as any).__app.rawWrites(n, u), [ITEMS, UPDATES] as const));
    check(raw[r], ITEMS, "plain PouchDB");
    const site = await newSite(page, signedIn);
    quiet.push(await app(page).evaluate(([id, n, u]) => (window as any).__app.contentWrites(id, n, u, false), [site, ITEMS, UPDATES] as const));
    check(quiet[r], ITEMS, "content layer");
    // The same plain writes again while the site's mirror and push still run beside them.
    if (signedIn) rawBusy.push(await app(page).evaluate(([n, u]) => (window as any).__app.rawWrites(n, u), [ITEMS, UPDATES] as const));
    if (signedIn) idle.push(await settle(page, site));
    else await settle(page, site);
    let line = `  round ${r + 1}: plain ${STEPS.map((s) => `${s} ${ms(raw[r][s])}`).join(", ")}; content ${STEPS.map((s) => `${s} ${ms(quiet[r][s])}`).join(", ")}`;
    if (signedIn) line += `; plain beside the busy mirror ${STEPS.map((s) => `${s} ${ms(rawBusy[r][s])}`).join(", ")}; mirror idle ${ms(idle[r])} after that`;
    if (ACTIVE_ITEMS > 0) {
      const small = Math.min(ACTIVE_ITEMS, ITEMS);
      const updates = Math.min(UPDATES, small);
      rawSmall.push(await app(page).evaluate(([n, u]) => (window as any).__app.rawWrites(n, u), [small, updates] as const));
      rawFollowed.push(await app(page).evaluate(([n, u]) => (window as any).__app.rawWrites(n, u, true), [small, updates] as const));
      const edited = await newSite(page, signedIn);
      active.push(await app(page).evaluate(([id, n, u]) => (window as any).__app.contentWrites(id, n, u, true), [edited, small, updates] as const));
      check(active[r], small, "content layer, site being edited");
      await settle(page, edited);
      line += `; site being edited (${small} items): ${STEPS.map((s) => `${s} ${ms(active[r][s])}`).join(", ")}`;
      line += ` [${called(active[r], "create")}; ${called(active[r], "update")}]`;
    }
    console.log(line);
  }
  const report = (label: string, ours: Times[], base: Times[], n: number, u: number) => {
    const parts = STEPS.map((s) => {
      const o = median(ours.map((t) => t[s]));
      const b = median(base.map((t) => t[s]));
      const ratio = o / b;
      return `${s === "create" ? `${n} creates` : s === "list" ? `listing ${n}` : `${u} updates`} ${ms(o)} vs ${ms(b)} plain = ${ratio.toFixed(2)}x${ratio > RATIO_TARGET ? ` (over ${RATIO_TARGET}x)` : ""}`;
    });
    const list = median(ours.map((t) => t.list));
    console.log(`${label}, median of ${ROUNDS}: ${parts.join("; ")}; listing ${list < LIST_TARGET_MS ? "within" : "over"} ${LIST_TARGET_MS} ms`);
  };
  report("content layer, no site being edited", quiet, raw, ITEMS, UPDATES);
  if (signedIn) {
    report("  the same against plain PouchDB run beside the site's still busy mirror and push", quiet, rawBusy, ITEMS, UPDATES);
    console.log(`  mirror into the pod idle after those plain writes, median ${ms(median(idle))}`);
  }
  if (ACTIVE_ITEMS > 0) {
    const [n, u] = [Math.min(ACTIVE_ITEMS, ITEMS), Math.min(UPDATES, ACTIVE_ITEMS, ITEMS)];
    report("content layer, the site being edited", active, rawSmall, n, u);
    // An open site's store is followed by a live change feed; so is this baseline.
    report("  the same against plain PouchDB followed by a live change feed", active, rawFollowed, n, u);
  }
}

const outDir = await mkdtemp(path.join(tmpdir(), "kelvane-content-bench-"));
const browser = await launchChromium();
let site: Awaited<ReturnType<typeof serveDist>> | undefined;
const stops: (() => Promise<void>)[] = [];
try {
  await build({ root: process.env.APP_WINDOWS!, configFile: false, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  site = await serveDist(outDir);
  console.log(`content layer against plain PouchDB, IndexedDB in headless Chromium, loops run inside the page; ${ITEMS} items, ${UPDATES} updates`);

  if (MODES.includes("out")) {
    console.log("== signed out: the local store only, no mirror, no sync");
    const page = await openPage(browser, site.url);
    await measure(page, false);
    await page.context().close();
  }

  if (MODES.includes("in")) {
    console.log("== signed in: the site store syncing with the sync server and mirroring into a Solid pod, both on loopback");
    let pod!: PodAccount;
    stops.push(await setupSolid({ provide: (_k: string, v: PodAccount) => (pod = v) } as never));
    const stack = await startSyncStack([pod.base]);
    stops.push(() => stack.stop());
    const account = await createAccount(pod.base, `bench-${randomUUID().slice(0, 6)}`);
    const grant = await clientGrant(pod.base, account);
    const page = await openPage(browser, site.url);
    await app(page).evaluate((g) => (window as any).__app.storage.setSyncServerAddress(g), stack.info.gateway);
    await app(page).evaluate((g) => (window as any).__app.signIn(g), grant);
    await page.waitForFunction(() => (window as any).__app.storage.storageState().syncStatus === "idle", null, { timeout: 60_000 });
    await measure(page, true);
    await page.context().close();
  }
} finally {
  await browser.close();
  await site?.close();
  for (const stop of stops.reverse()) await stop();
  await rm(outDir, { recursive: true, force: true });
}
