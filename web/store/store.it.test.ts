// The store against the real Solid server and the real CouchDB-protocol server.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import MemoryAdapter from "pouchdb-adapter-memory";
import type { RequestFn } from "../lib";
import { authFetch, signInForTest, storageProfile } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { claimSite, engineFetch } from "../tests/it/sync-stack";
import { openRemote, PouchDB } from "./database";
import type { Payload, StoreEvent } from "./events";
import { resourceUrl } from "./ids";
import { Store, type StoreConfig } from "./store";

PouchDB.plugin(MemoryAdapter);

const pod = inject("pod");
const syncServer = inject("syncServer");
let loopback: LoopbackHost;

const context = { "@base": "https://vocab.example/vocab/t/", "@vocab": "#", xsd: "http://www.w3.org/2001/XMLSchema#" };

let webId: string;

beforeAll(async () => {
  loopback = await signInForTest(pod);
  webId = await storageProfile(pod, "store");
});
afterAll(async () => {
  await loopback.close();
});

const stores: Store[] = [];
afterEach(async () => {
  while (stores.length) await stores.pop()!.clear();
});

interface Device {
  store: Store;
  requests: string[];
  events: [StoreEvent, Payload][];
}

function counting(log: string[], inner: RequestFn = authFetch): RequestFn {
  return (url, init = {}) => {
    log.push(`${(init.method ?? "GET").toUpperCase()} ${url}`);
    return inner(url, init);
  };
}

const EVENTS: StoreEvent[] = ["ready", "projected", "outside-change", "conflicted", "sync-error", "replication", "compacted"];

function device(name: string, container: string, extra: Partial<StoreConfig> = {}, inner?: RequestFn): Device {
  const requests: string[] = [];
  const store = new Store({
    graph: `driftmark/${name}-${crypto.randomUUID()}`,
    context,
    container,
    adapter: "memory",
    session: { info: { webId }, fetch: counting(requests, inner) },
    ...extra,
  });
  const events: [StoreEvent, Payload][] = [];
  for (const e of EVENTS) store.on(e, (p) => void events.push([e, p]));
  stores.push(store);
  return { store, requests, events };
}

function freshContainer(): string {
  return `driftmark-data/t-${crypto.randomUUID().slice(0, 8)}/`;
}

const writes = (d: Device) => d.requests.filter((r) => /^(PUT|DELETE) /.test(r));

async function podText(url: string): Promise<{ status: number; text: string }> {
  const res = await authFetch(url, { headers: { accept: "application/n-quads" } });
  return { status: res.status, text: await res.text() };
}

describe("mirror", () => {
  it("mirrors new, changed and deleted documents, one write per change and none for unchanged", async () => {
    const container = freshContainer();
    const a = device("a", container);
    const ready = await a.store.ready();
    const containerUrl = `${pod.pod}${container}`;
    expect(ready).toEqual({ ok: true, containerUrl });
    await a.store.post({ "@id": "p1", "@type": "Post", title: "one" });
    await a.store.post({ "@id": "folder/p2", "@type": "Post", title: "two" });
    await a.store.idle();
    a.requests.length = 0;
    await a.store.put("p1", { title: "one again" });
    await a.store.idle();
    expect(writes(a)).toEqual([`PUT ${containerUrl}p1`]);
    a.requests.length = 0;
    await a.store.idle();
    expect(a.requests).toEqual([]);
    const one = await podText(resourceUrl(containerUrl, "p1"));
    expect(one.text).toContain('"one again"');
    // "/" in an id is encoded: one resource, no sub-container.
    expect((await podText(`${containerUrl}folder%2Fp2`)).text).toContain('"two"');
    await a.store.delete("p1");
    await a.store.idle();
    expect(writes(a).filter((r) => r.startsWith("DELETE"))).toEqual([`DELETE ${containerUrl}p1`]);
    expect((await podText(`${containerUrl}p1`)).status).toBe(404);
    expect(a.events.filter(([e]) => e === "projected").map(([, p]) => p)).toContainEqual({ id: "p1", deleted: true });
    expect(a.events.filter(([e]) => e === "sync-error")).toEqual([]);
  });

  it("never mirrors blank or empty ids", async () => {
    const a = device("a", freshContainer());
    await a.store.ready();
    a.requests.length = 0;
    await a.store.post({ "@id": "_:b1", title: "x" });
    await a.store.post({ "@id": "", title: "y" });
    await a.store.idle();
    expect(writes(a)).toEqual([]);
  });

  it("a second device on the same pod imports and never re-uploads", async () => {
    const container = freshContainer();
    const a = device("a", container);
    await a.store.ready();
    await a.store.post({ "@id": "p1", "@type": "Post", title: "one", count: 3 });
    await a.store.idle();
    const b = device("b", container);
    await b.store.ready();
    await b.store.idle();
    expect(await b.store.get("p1")).toMatchObject({ "@id": "p1", title: "one", count: 3 });
    expect(writes(b)).toEqual([]);
  });

  it("reports a resource changed behind its back and never overwrites it, also on a later edit", async () => {
    const container = freshContainer();
    const containerUrl = `${pod.pod}${container}`;
    const graph = `driftmark/a-${crypto.randomUUID()}`;
    const a = device("a", container, { graph });
    await a.store.ready();
    await a.store.post({ "@id": "p1", "@type": "Post", title: "mine" });
    await a.store.idle();
    const outside = `<${containerUrl}p1> <https://other.example/#x> "theirs" .\n`;
    const put = await authFetch(`${containerUrl}p1`, { method: "PUT", headers: { "content-type": "application/n-quads" }, body: outside });
    expect(put.ok).toBe(true);
    await a.store.close();
    stores.splice(stores.indexOf(a.store), 1);
    // The same device starting again: the import notices the new ETag.
    const again = device("a", container, { graph });
    await again.store.ready();
    expect(again.events).toContainEqual(["outside-change", { id: "p1", url: `${containerUrl}p1` }]);
    again.events.length = 0;
    await again.store.put("p1", { title: "mine again" });
    await again.store.idle();
    expect(again.events.filter(([e]) => e === "outside-change").length).toBeGreaterThan(0);
    expect(again.events.filter(([e]) => e === "projected")).toEqual([]);
    expect((await podText(`${containerUrl}p1`)).text).toContain('"theirs"');
    expect((await again.store.get("p1"))?.title).toBe("mine again");
  });

  it("leaves a resource changed by someone else when the local removal meets 412", async () => {
    const container = freshContainer();
    const containerUrl = `${pod.pod}${container}`;
    const a = device("a", container);
    await a.store.ready();
    await a.store.post({ "@id": "p1", title: "mine" });
    await a.store.idle();
    const outside = `<${containerUrl}p1> <https://other.example/#x> "theirs" .\n`;
    expect((await authFetch(`${containerUrl}p1`, { method: "PUT", headers: { "content-type": "application/n-quads" }, body: outside })).ok).toBe(true);
    await a.store.delete("p1");
    await a.store.idle();
    expect(a.events).toContainEqual(["outside-change", { id: "p1", url: `${containerUrl}p1` }]);
    expect((await podText(`${containerUrl}p1`)).text).toContain('"theirs"');
  });

  it("resolves ready to a failure, never a rejection, when the WebID cannot be read", async () => {
    const requests: string[] = [];
    const missing = `${pod.pod}profiles/missing-${crypto.randomUUID().slice(0, 8)}.ttl`;
    const store = new Store({
      graph: `driftmark/f-${crypto.randomUUID()}`,
      context,
      container: freshContainer(),
      adapter: "memory",
      session: { info: { webId: `${missing}#me` }, fetch: counting(requests) },
    });
    stores.push(store);
    const errors: Payload[] = [];
    store.on("sync-error", (p) => void errors.push(p));
    expect(await store.ready()).toEqual({ ok: false, error: `could not read WebID profile ${missing}: 404` });
    expect(errors.map((p) => p.stage)).toEqual(["start"]);
    // Still a working local store.
    await store.post({ "@id": "x" });
    expect(await store.get("x")).toBeDefined();
  });

  it("retries a 503 with growing waits and reports a 403 once", async () => {
    const container = freshContainer();
    let unavailable = 2;
    // A pod that fails some writes: these answers stand in for a proxy in front of the real server.
    const flaky: RequestFn = async (url, init = {}) => {
      if (init.method === "PUT" && url.endsWith("/busy") && unavailable > 0) {
        unavailable--;
        return new Response("try later", { status: 503 });
      }
      if (init.method === "PUT" && url.endsWith("/locked")) return new Response("no", { status: 403 });
      return authFetch(url, init);
    };
    const a = device("a", container, {}, flaky);
    await a.store.ready();
    // Let the start's own pass finish, so that only the change feed enqueues.
    await a.store.idle();
    await a.store.post({ "@id": "busy", title: "b" });
    await a.store.post({ "@id": "locked", title: "l" });
    await new Promise((r) => setTimeout(r, 3800));
    const errors = a.events.filter(([e]) => e === "sync-error").map(([, p]) => p);
    const busy = errors.filter((p) => p.id === "busy");
    expect(busy.map((p) => p.retryIn)).toEqual([1000, 2000]);
    expect(String((busy[0].error as Error).message)).toBe(`PUT ${pod.pod}${container}busy → 503 try later`);
    const locked = errors.filter((p) => p.id === "locked");
    expect(locked).toHaveLength(1);
    expect(locked[0].retryIn).toBeUndefined();
    expect((locked[0].error as { status: number }).status).toBe(403);
    expect((await podText(`${pod.pod}${container}busy`)).text).toContain('"b"');
  });
});

describe("legacy migration", () => {
  it("moves a single-file store into one resource per document and archives it", async () => {
    const container = freshContainer();
    const name = crypto.randomUUID().slice(0, 8);
    const legacyPath = `${new URL(pod.pod).pathname.slice(1)}legacy-${name}`;
    const legacyUrl = `${new URL(pod.pod).origin}/${legacyPath}`;
    const L = "https://tarnwick.example/legacy/";
    const body =
      `<${L}n1> <${L}title> "old one" .\n<${L}n1> <${L}createdBy> "someone" .\n` +
      `<${L}n2> <${L}title> "old two" .\n<${L}n2> <${L}count> "2"^^<http://www.w3.org/2001/XMLSchema#integer> .\n`;
    const put = await authFetch(legacyUrl, { method: "PUT", headers: { "content-type": "application/n-quads" }, body });
    expect(put.ok).toBe(true);
    const archivePath = `driftmark-archive/${name}-0.2.nq`;
    const a = device("a", container, { legacy: { archivePath, path: legacyPath } });
    const migrated: Payload[] = [];
    a.store.on("migrated", (p) => void migrated.push(p));
    expect((await a.store.ready()).ok).toBe(true);
    expect(migrated).toEqual([{ count: 2, archiveUrl: `${pod.pod}${archivePath}` }]);
    expect(await a.store.get("n1")).toMatchObject({ "@id": "n1", title: "old one" });
    expect(await a.store.get("n1")).not.toHaveProperty("createdBy");
    expect(await a.store.get("n2")).toMatchObject({ count: 2 });
    expect((await podText(`${pod.pod}${container}n1`)).text).toContain('"old one"');
    expect((await podText(`${pod.pod}${archivePath}`)).text).toBe(body);
    expect((await podText(legacyUrl)).status).toBe(404);
  });

  it("finds nothing to move where the old place lies outside the user's pod", async () => {
    // The default old place is at the origin's root, beside the pods of everyone else.
    const outside = `driftmark/t-${crypto.randomUUID().slice(0, 8)}`;
    expect((await podText(`${new URL(pod.pod).origin}/${outside}`)).status).toBe(403);
    const a = device("a", freshContainer(), { legacy: { archivePath: "driftmark-archive/t-0.2.nq", path: outside } });
    expect((await a.store.ready()).ok).toBe(true);
    expect(a.events.filter(([e]) => e === "sync-error" || e === "migrated" || e === "migration-incomplete")).toEqual([]);
  });
});

// A new site of the signed-in account on the sync server: its database's address.
async function makeRemote(): Promise<string> {
  return (await claimSite(syncServer, authFetch, pod.webId)).url;
}

describe("with the sync server", () => {
  it("a second device catches up, imports nothing new and makes no pod request for mirrored revisions", async () => {
    const container = freshContainer();
    const url = await makeRemote();
    const sync = { url, fetch: authFetch };
    const a = device("a", container, { sync });
    await a.store.ready();
    await a.store.post({ "@id": "p1", title: "one" });
    await a.store.idle();
    // Let live replication carry the document and its projection record.
    await waitFor(async () => (await authFetch(`${url}/tarnwick:projection:p1`)).ok);
    const b = device("b", container, { sync });
    expect((await b.store.ready()).ok).toBe(true);
    await b.store.idle();
    expect(await b.store.get("p1")).toMatchObject({ title: "one" });
    expect(writes(b)).toEqual([]);
    const states = a.events.filter(([e]) => e === "replication").map(([, p]) => p.state);
    expect(states).toContain("active");
    expect(states).toContain("idle");
  });

  it("skips the import when the catch-up fails, yet mirrors and compacts", async () => {
    const container = freshContainer();
    const a = device("a", container);
    await a.store.ready();
    await a.store.post({ "@id": "p1", title: "one" });
    await a.store.idle();
    const url = await makeRemote();
    const failing = { url, fetch: async () => new Response('{"error":"oops"}', { status: 500 }) };
    const b = device("b", container, { sync: failing });
    expect((await b.store.ready()).ok).toBe(true);
    expect(b.events.some(([e, p]) => e === "sync-error" && p.stage === "replication")).toBe(true);
    expect(await b.store.get("p1")).toBeUndefined();
    await b.store.post({ "@id": "p2", title: "two" });
    await b.store.idle();
    expect(b.events).toContainEqual(["projected", { id: "p2" }]);
    await b.store.dispose();
    expect(b.events.some(([e]) => e === "compacted")).toBe(true);
  });

  it("reports a document the server refuses as denied", async () => {
    const { url, db } = await claimSite(syncServer, authFetch, pod.webId);
    const guard = {
      _id: "_design/guard",
      validate_doc_update: "function (doc) { if (doc.secret) throw({ forbidden: 'no secrets' }); }",
    };
    // Design documents are the engine admin's: the gateway refuses them.
    expect((await engineFetch(syncServer, `${db}/_design/guard`, { method: "PUT", body: JSON.stringify(guard) })).ok).toBe(true);
    const a = device("a", freshContainer(), { sync: { url, fetch: authFetch } });
    await a.store.ready();
    await a.store.post({ "@id": "s1", secret: true });
    await waitFor(async () => a.events.some(([e, p]) => e === "sync-error" && String((p.error as Error)?.message).startsWith("denied")));
    const denied = a.events.filter(([e, p]) => e === "sync-error" && String((p.error as Error)?.message).startsWith("denied"));
    expect((denied[0][1].error as Error).message).toBe("denied: s1");
  });

  it("cancels a catch-up after 30 s and skips the import", { timeout: 60_000 }, async () => {
    const container = freshContainer();
    const a = device("a", container);
    await a.store.ready();
    await a.store.post({ "@id": "p1", title: "one" });
    await a.store.idle();
    // A sync server that accepts requests and never answers.
    const silent = createServer(() => undefined);
    await new Promise<void>((r) => silent.listen(0, "127.0.0.1", () => r()));
    const { port } = silent.address() as AddressInfo;
    try {
      const b = device("b", container, { sync: { url: `http://127.0.0.1:${port}/db`, fetch: (u: string, i?: RequestInit) => fetch(u, i) } });
      const started = Date.now();
      expect((await b.store.ready()).ok).toBe(true);
      expect(Date.now() - started).toBeGreaterThanOrEqual(30_000);
      const errors = b.events.filter(([e]) => e === "sync-error").map(([, p]) => p);
      expect(errors.map((p) => [p.stage, (p.error as Error).message])).toContainEqual([
        "replication",
        "catching up from the sync server timed out after 30s",
      ]);
      expect(await b.store.get("p1")).toBeUndefined();
      await b.store.dispose();
    } finally {
      silent.closeAllConnections();
      silent.close();
    }
  });

  it("a store disposed while starting resolves ready as disposed", async () => {
    const a = device("a", freshContainer(), { sync: { url: await makeRemote(), fetch: authFetch } });
    const ready = a.store.ready();
    await a.store.dispose();
    expect(await ready).toEqual({ ok: false, disposed: true });
  });

  it("conflicting edits on two devices give conflicted, conflicts() and resolve()", async () => {
    const container = freshContainer();
    const url = await makeRemote();
    const sync = { url, fetch: authFetch };
    const a = device("a", container, { sync });
    await a.store.ready();
    await a.store.post({ "@id": "p1", title: "base" });
    await a.store.idle();
    await waitFor(async () => (await authFetch(`${url}/tarnwick:projection:p1`)).ok);
    const b = device("b", container, { sync });
    await b.store.ready();
    expect(await b.store.get("p1")).toBeDefined();
    await a.store.dispose();
    await b.store.dispose();
    // Edits while apart, then both replicate.
    await a.store.db.put({ ...(await a.store.db.get("p1")), title: "from a" });
    await b.store.db.put({ ...(await b.store.db.get("p1")), title: "from b" });
    const remote = openRemote(url, authFetch);
    await a.store.db.replicate.to(remote);
    await b.store.db.replicate.to(remote);
    await b.store.db.replicate.from(remote);
    const plan = (await b.store.conflicts("p1"))!;
    expect(plan.others).toHaveLength(1);
    expect(plan.others[0].base).toMatchObject({ title: "base" });
    expect([plan.winner.title, plan.others[0].doc.title].sort()).toEqual(["from a", "from b"]);
    const merged = await b.store.resolve("p1", { "@id": "p1", title: "from both" }, plan);
    expect(merged.title).toBe("from both");
    expect(await b.store.conflicts("p1")).toBeUndefined();
  });
});

async function waitFor(check: () => Promise<boolean>, ms = 10_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("condition not met in time");
}

describe("legacy migration that cannot finish", () => {
  const L = "https://tarnwick.example/legacy/";
  const body = `<${L}n1> <${L}title> "old one" .\n<${L}n2> <${L}title> "old two" .\n`;

  async function legacyFile(): Promise<{ legacy: { archivePath: string; path: string }; legacyUrl: string; archiveUrl: string }> {
    const name = crypto.randomUUID().slice(0, 8);
    const path = `${new URL(pod.pod).pathname.slice(1)}legacy-${name}`;
    const legacyUrl = `${new URL(pod.pod).origin}/${path}`;
    expect((await authFetch(legacyUrl, { method: "PUT", headers: { "content-type": "application/n-quads" }, body })).ok).toBe(true);
    const archivePath = `driftmark-archive/${name}-0.2.nq`;
    return { legacy: { archivePath, path }, legacyUrl, archiveUrl: `${pod.pod}${archivePath}` };
  }

  function watch(store: Store): Payload[][] {
    const incomplete: Payload[] = [];
    const migrated: Payload[] = [];
    store.on("migration-incomplete", (p) => void incomplete.push(p));
    store.on("migrated", (p) => void migrated.push(p));
    return [incomplete, migrated];
  }

  it("stops as pending while a document has not reached the pod, and the next start finishes", async () => {
    const container = freshContainer();
    const containerUrl = `${pod.pod}${container}`;
    const graph = `driftmark/m-${crypto.randomUUID()}`;
    const { legacy, legacyUrl, archiveUrl } = await legacyFile();
    // A pod that refuses one document: stands in for a proxy in front of the real server.
    const refusing: RequestFn = async (url, init = {}) =>
      init.method === "PUT" && url === `${containerUrl}n2` ? new Response("no", { status: 403 }) : authFetch(url, init);
    const first = device("a", container, { graph, legacy }, refusing);
    const [incomplete, migrated] = watch(first.store);
    expect((await first.store.ready()).ok).toBe(true);
    expect(incomplete).toEqual([{ reason: "pending", pending: ["n2"] }]);
    expect(migrated).toEqual([]);
    expect((await podText(legacyUrl)).text).toBe(body);
    expect((await podText(archiveUrl)).status).toBe(404);
    expect((await podText(`${containerUrl}n1`)).text).toContain('"old one"');
    await first.store.close();
    stores.splice(stores.indexOf(first.store), 1);

    const again = device("a", container, { graph, legacy });
    const [incompleteAgain, migratedAgain] = watch(again.store);
    expect((await again.store.ready()).ok).toBe(true);
    expect(incompleteAgain).toEqual([]);
    expect(migratedAgain).toEqual([{ count: 2, archiveUrl }]);
    expect((await podText(`${containerUrl}n2`)).text).toContain('"old two"');
    expect((await podText(legacyUrl)).status).toBe(404);
    expect((await podText(archiveUrl)).text).toBe(body);
  });

  it.each([
    ["with an ETag, changed before the removal", true, true, "legacy-changed"],
    ["without an ETag, changed before the second read", false, true, "legacy-changed"],
    ["without an ETag, unchanged", false, false, "migrated"],
  ])("legacy file %s", async (_name, withEtag, changed, outcome) => {
    const container = freshContainer();
    const { legacy, legacyUrl, archiveUrl } = await legacyFile();
    const changedBody = `${body}<${L}n3> <${L}title> "added elsewhere" .\n`;
    // Another program edits the legacy file right after the archive is written;
    // without an ETag stands in for a pod that sends none.
    const meddling: RequestFn = async (url, init = {}) => {
      const res = await authFetch(url, init);
      if (init.method === "PUT" && url === archiveUrl && changed) {
        const edit = await authFetch(legacyUrl, { method: "PUT", headers: { "content-type": "application/n-quads" }, body: changedBody });
        expect(edit.ok).toBe(true);
      }
      if ((init.method ?? "GET") === "GET" && url === legacyUrl && !withEtag) {
        const headers = new Headers(res.headers);
        headers.delete("etag");
        return new Response(await res.text(), { status: res.status, headers });
      }
      return res;
    };
    const a = device("a", container, { legacy }, meddling);
    const [incomplete, migrated] = watch(a.store);
    expect((await a.store.ready()).ok).toBe(true);
    expect(await a.store.get("n1")).toMatchObject({ title: "old one" });
    expect((await podText(archiveUrl)).text).toBe(body);
    if (outcome === "legacy-changed") {
      expect(incomplete).toHaveLength(1);
      expect(incomplete[0]).toMatchObject({ reason: "legacy-changed" });
      expect(migrated).toEqual([]);
      expect((await podText(legacyUrl)).text).toBe(changedBody);
    } else {
      expect(incomplete).toEqual([]);
      expect(migrated).toEqual([{ count: 2, archiveUrl }]);
      expect((await podText(legacyUrl)).status).toBe(404);
    }
    expect(a.events.filter(([e, p]) => e === "sync-error" && p.stage === "migrate")).toEqual([]);
  });
});

describe("resync", () => {
  const json = { "content-type": "application/json" };

  async function onServer(url: string, id: string): Promise<void> {
    expect((await authFetch(`${url}/${id}`, { method: "PUT", headers: json, body: JSON.stringify({ "@id": id, title: id }) })).ok).toBe(true);
  }

  async function arrivesWithin(store: Store, id: string, ms: number): Promise<boolean> {
    try {
      await waitFor(async () => (await store.get(id)) !== undefined, ms);
      return true;
    } catch {
      return false;
    }
  }

  it("restarts live replication both ways, and disposal leaves none running", async () => {
    const url = await makeRemote();
    const a = device("a", freshContainer(), { sync: { url, fetch: authFetch } });
    await a.store.ready();
    await waitFor(async () => a.events.some(([e, p]) => e === "replication" && p.state === "idle"));
    a.events.length = 0;
    await a.store.resync();
    await a.store.post({ "@id": "up", title: "after resync" });
    await waitFor(async () => (await authFetch(`${url}/up`)).ok);
    await onServer(url, "down");
    expect(await arrivesWithin(a.store, "down", 10_000)).toBe(true);
    // The pull pauses (idle) just after it has written what it carried.
    await waitFor(async () => a.events.some(([e, p]) => e === "replication" && p.state === "idle"));
    expect(a.events.filter(([e]) => e === "replication").map(([, p]) => p.state)).toContain("active");
    await a.store.dispose();
    // The replication resync replaced must be gone too: nothing more arrives.
    await onServer(url, "late");
    expect(await arrivesWithin(a.store, "late", 1500)).toBe(false);
  });

  it("does nothing while the store is starting or once it is disposed", async () => {
    const url = await makeRemote();
    let during: Promise<void> | undefined;
    let store: Store | undefined;
    // Asked for while the catch-up is in flight: a replication started then would outlive disposal.
    const sync = { url, fetch: (u: string, i?: RequestInit) => ((during ??= store?.resync()), authFetch(u, i)) };
    const a = device("a", freshContainer(), { sync });
    store = a.store;
    await a.store.resync();
    expect((await a.store.ready()).ok).toBe(true);
    expect(during).toBeDefined();
    await during;
    await onServer(url, "live");
    expect(await arrivesWithin(a.store, "live", 10_000)).toBe(true);
    await a.store.dispose();
    await a.store.resync();
    await onServer(url, "late");
    expect(await arrivesWithin(a.store, "late", 1500)).toBe(false);
    expect(a.events.filter(([e]) => e === "sync-error")).toEqual([]);
  });
});
