// A window of the application without its screens: the sign-in state, the
// stores and their policy, driven by Chromium tests through `window.__app`.
import * as content from "../../../content";
import { listItems, readItem, readSiteList } from "../../../content";
import { authFetch, initAuth } from "../../../pod/auth";
import { setAuthState } from "../../../pod/authState";
import { dpopProof, generateKeyPair } from "../../../pod/dpop";
import { saveSession } from "../../../pod/sessionCache";
import * as storage from "../../../storage";
import { openRemote, PouchDB } from "../../../store/database";
import { addSite, listedSiteIds, microblogGraph, registerMicroblog } from "../microblog-sites";

const shown: string[] = [];
registerMicroblog();
// What store management calls back, counted for the benchmarks: calls and the time they were running.
const hookCalls = { listItems: { calls: 0, ms: 0 }, readItem: { calls: 0, ms: 0 }, readSiteList: { calls: 0, ms: 0 } };
function counted<A extends unknown[], R>(name: keyof typeof hookCalls, f: (...a: A) => Promise<R>): (...a: A) => Promise<R> {
  return async (...a) => {
    const t = performance.now();
    try {
      return await f(...a);
    } finally {
      hookCalls[name].calls++;
      hookCalls[name].ms += performance.now() - t;
    }
  };
}
storage.configureStorage({
  readSiteList: counted("readSiteList", readSiteList),
  listItems: counted("listItems", listItems),
  readItem: counted("readItem", readItem),
  modelGraph: microblogGraph,
});
storage.setNotify((n) => shown.push(n.title));

interface Grant {
  tokenEndpoint: string;
  issuer: string;
  id: string;
  secret: string;
  webId: string;
}

interface WriteTimes {
  create: number;
  list: number;
  update: number;
  listed: number;
  /** Store management's calls back into the content layer during each loop. */
  calls?: { create: typeof hookCalls; update: typeof hookCalls };
}

const benchItem = (id: string, n: number) => ({
  "@id": id,
  "@type": "Post",
  title: `Post ${n}`,
  body: `The body of post ${n}, a few sentences long as a short post would be. It says little and says it plainly.`,
});

const api = {
  storage,
  content,
  shown,
  authFetch,
  hookCalls,
  /** Signs in with client credentials, the key made and kept here as a real sign-in does. */
  async signIn(grant: Grant): Promise<void> {
    const { keyPair, jwk } = await generateKeyPair();
    const res = await fetch(grant.tokenEndpoint, {
      method: "POST",
      headers: {
        Authorization: `Basic ${btoa(`${encodeURIComponent(grant.id)}:${encodeURIComponent(grant.secret)}`)}`,
        "Content-Type": "application/x-www-form-urlencoded",
        DPoP: await dpopProof(keyPair, jwk, "POST", grant.tokenEndpoint),
      },
      body: "grant_type=client_credentials&scope=webid",
    });
    const token = (await res.json()) as { access_token?: string; expires_in?: number; error?: string };
    if (!token.access_token) throw new Error(`token: ${res.status} ${JSON.stringify(token)}`);
    await saveSession({
      keyPair,
      jwk,
      session: {
        webId: grant.webId,
        accessToken: token.access_token,
        issuer: grant.issuer,
        tokenEndpoint: grant.tokenEndpoint,
        clientId: grant.id,
        expiresAt: Date.now() + (token.expires_in ?? 600) * 1000,
      },
    });
    setAuthState({ session: { webId: grant.webId, isLoggedIn: true } });
  },
  addSite,
  listed: listedSiteIds,
  /** Benchmarks: a plain one-shot pull into a new IndexedDB database (in PouchDB's default batches unless given). */
  async plainPull(url: string, batchSize?: number): Promise<{ ms: number; docs: number }> {
    const local = new PouchDB(`plain-${crypto.randomUUID()}`, { adapter: "idb" });
    const t = performance.now();
    await local.replicate.from(openRemote(url, authFetch), batchSize ? { batch_size: batchSize } : {});
    const ms = performance.now() - t;
    const docs = (await local.info()).doc_count;
    await local.destroy();
    return { ms, docs };
  },
  /** Benchmarks: a new site store's first sync, to ready and to an idle mirror. */
  async firstSync(siteId: string): Promise<{ ready: number; idle: number; docs: number; ok: boolean }> {
    const t = performance.now();
    const store = await storage.siteStore(siteId, "microblog");
    const started = await store.ready();
    const ready = performance.now() - t;
    await store.idle();
    const idle = performance.now() - t;
    return { ready, idle, docs: (await store.info()).doc_count, ok: started.ok };
  },
  /** Benchmarks: from opening these site stores to every one idle, or as many as are when `limit` ms have passed. */
  async openAll(siteIds: string[], limit: number): Promise<{ ms: number; idle: number }> {
    const t = performance.now();
    const stores = await Promise.all(siteIds.map((id) => storage.siteStore(id, "microblog")));
    const idle = new Set<number>();
    const offs = stores.map((s, i) => s.on("replication", ({ state }) => void (state === "idle" ? idle.add(i) : idle.delete(i))));
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, limit);
      const check = setInterval(() => idle.size === stores.length && (clearTimeout(timer), resolve()), 20);
      setTimeout(() => clearInterval(check), limit);
    });
    for (const off of offs) off();
    return { ms: performance.now() - t, idle: idle.size };
  },
  /** Benchmarks: plain live two-way syncs of these databases, until each has gone quiet once (or `limit` ms). */
  async plainSyncAll(urls: string[], limit: number): Promise<{ ms: number; idle: number }> {
    const t = performance.now();
    const quiet = new Set<number>();
    const syncs = urls.map((url) => new PouchDB(`plain-${crypto.randomUUID()}`, { adapter: "idb" }).sync(openRemote(url, authFetch), { live: true, retry: true, batch_size: 500 }));
    await Promise.race([
      Promise.all(syncs.map((s, i) => new Promise<void>((resolve) => s.on("paused", (err?: unknown) => !err && (quiet.add(i), resolve()))))),
      new Promise((resolve) => setTimeout(resolve, limit)),
    ]);
    const ms = performance.now() - t;
    for (const s of syncs) s.cancel();
    return { ms, idle: quiet.size };
  },
  /**
   * Benchmarks: `n` creates, one listing and `updates` merged updates through the
   * content layer, each loop timed here so no test-driver round trip counts.
   * With `active`, the site is the one being edited, as when its screens are open.
   */
  async contentWrites(siteId: string, n: number, updates: number, active: boolean): Promise<WriteTimes> {
    if (active) await storage.setActiveSite(siteId);
    const ids = Array.from({ length: n }, () => crypto.randomUUID());
    const calls = () => {
      const now = structuredClone(hookCalls);
      for (const c of Object.values(hookCalls)) Object.assign(c, { calls: 0, ms: 0 });
      return now;
    };
    calls();
    let t = performance.now();
    for (let i = 0; i < n; i++) await content.createItem(siteId, benchItem(ids[i], i));
    const create = performance.now() - t;
    const createCalls = calls();
    t = performance.now();
    const listed = (await content.listItems(siteId)).length;
    const list = performance.now() - t;
    calls();
    t = performance.now();
    for (let i = 0; i < updates; i++) await content.updateItem(siteId, ids[i], { title: `Post ${i} (edited)` });
    const update = performance.now() - t;
    const updateCalls = calls();
    if (active) await storage.setActiveSite(null);
    return { create, list, update, listed, calls: { create: createCalls, update: updateCalls } };
  },
  /** Benchmarks: the same writes straight into a new plain PouchDB database. */
  /** With `followed`, a live change feed is open on the database, as on an open site's store. */
  async rawWrites(n: number, updates: number, followed = false): Promise<WriteTimes> {
    const db = new PouchDB(`raw-${crypto.randomUUID()}`, { adapter: "idb" });
    const feed = followed ? db.changes({ since: "now", live: true }) : undefined;
    const ids = Array.from({ length: n }, () => crypto.randomUUID());
    let t = performance.now();
    for (let i = 0; i < n; i++) await db.put({ _id: ids[i], ...benchItem(ids[i], i) });
    const create = performance.now() - t;
    t = performance.now();
    const listed = (await db.allDocs({ include_docs: true })).rows.length;
    const list = performance.now() - t;
    t = performance.now();
    for (let i = 0; i < updates; i++) {
      const current = await db.get(ids[i]);
      await db.put({ ...current, title: `Post ${i} (edited)` });
    }
    const update = performance.now() - t;
    feed?.cancel();
    await db.destroy();
    return { create, list, update, listed };
  },
  async holds(siteId: string, id: string): Promise<boolean> {
    return (await (await storage.siteStore(siteId)).get(id)) !== undefined;
  },
  async siteStoreError(siteId: string): Promise<string | null> {
    return storage.siteStore(siteId).then(
      () => null,
      (err: Error) => err.message,
    );
  },
};

(window as unknown as { __app: typeof api }).__app = api;

storage.startStorage();
void initAuth().then(() => {
  document.title = "ready";
});
