import { afterEach, describe, expect, expectTypeOf, it } from "vitest";
import MemoryAdapter from "pouchdb-adapter-memory";
import { PouchDB } from "./database";
import { Emitter } from "./events";
import { CHANGED_SINCE_READ, Store, type StoreConfig } from "./store";

PouchDB.plugin(MemoryAdapter);

const stores: Store[] = [];
function makeStore(extra: Partial<StoreConfig> = {}): Store {
  const name = `driftmark/t-${crypto.randomUUID()}`;
  const store = new Store({ graph: name, context: {}, container: "driftmark-data/t/", adapter: "memory", ...extra });
  stores.push(store);
  return store;
}

afterEach(async () => {
  while (stores.length) await stores.pop()!.clear();
});

describe("documents", () => {
  it("is ready as a local store without a session", async () => {
    expect(await makeStore().ready()).toEqual({ ok: true, local: true });
  });

  it("mints uuid: ids, keeps _id equal to @id and never shows _id", async () => {
    const store = makeStore();
    const posted = await store.post({ "@type": "Post", title: "a" });
    expect(posted["@id"]).toMatch(/^uuid:[0-9a-f-]{36}$/);
    expect(posted._rev).toMatch(/^1-/);
    expect(posted).not.toHaveProperty("_id");
    const raw = await store.db.get(posted["@id"] as string);
    expect(raw._id).toBe(posted["@id"]);
    expect(await store.get(posted["@id"] as string)).toEqual(posted);
  });

  it("refuses to post an existing id with 409", async () => {
    const store = makeStore();
    await store.post({ "@id": "a", "@type": "Post" });
    await expect(store.post({ "@id": "a", "@type": "Post" })).rejects.toMatchObject({ status: 409 });
  });

  it("puts by overlaying members and fails for a missing document or a stale _rev", async () => {
    const store = makeStore();
    const first = await store.post({ "@id": "a", "@type": "Post", title: "a", tags: ["x"] });
    const second = await store.put("a", { title: "b" });
    expect(second).toMatchObject({ "@id": "a", title: "b", tags: ["x"] });
    expect(second._rev).toMatch(/^2-/);
    await expect(store.put("missing", { title: "c" })).rejects.toMatchObject({ status: 404 });
    await expect(store.put("a", { title: "c", _rev: first._rev })).rejects.toMatchObject({ status: 409 });
  });

  it.each([
    ["_deleted", { _deleted: true }],
    ["_attachments", { _attachments: { "a.txt": { content_type: "text/plain", data: "aGk=" } } }],
  ])("takes no %s from the members a put is given", async (_name, members) => {
    const store = makeStore();
    await store.post({ "@id": "a", "@type": "Post", title: "a" });
    await store.put("a", { ...members, title: "b" });
    expect(await store.get("a")).toEqual({ "@id": "a", "@type": "Post", title: "b", _rev: expect.stringMatching(/^2-/) });
  });

  it.each([
    [{ tags: "x" }, { tags: "y" }, ["x", "y"]],
    [{ tags: ["x"] }, { tags: ["y", "z"] }, ["x", "y", "z"]],
    [{}, { tags: "y" }, ["y"]],
  ])("patch of %j with %j gives %j", async (start, patch, tags) => {
    const store = makeStore();
    await store.post({ "@id": "a", ...start });
    expect((await store.patch("a", patch)).tags).toEqual(tags);
  });

  it("lists what was written by any path since the last listing, never a kept listing that is out of date", async () => {
    const store = makeStore();
    const ids = async () => (await store.getAll()).map((d) => [d["@id"], d.title]);
    await store.post({ "@id": "a", title: "one" });
    expect(await ids()).toEqual([["a", "one"]]);
    await store.put("a", { title: "two" });
    expect(await ids()).toEqual([["a", "two"]]);
    // Straight into the database, as replication writes.
    await store.db.put({ _id: "b", "@id": "b", title: "three" });
    expect(await ids()).toEqual([["a", "two"], ["b", "three"]]);
    await store.delete("a");
    expect(await ids()).toEqual([["b", "three"]]);
  });

  it("hands each listing its own documents, whose values cannot be changed in place", async () => {
    const store = makeStore();
    await store.post({ "@id": "a", tags: ["x"], title: { en: "Hi" } });
    const first = await store.getAll();
    first[0].extra = 1;
    expect(() => (first[0].tags as string[]).push("y")).toThrow(TypeError);
    expect(() => ((first[0].title as Record<string, string>).en = "Bye")).toThrow(TypeError);
    expect(await store.getAll()).toEqual([{ "@id": "a", tags: ["x"], title: { en: "Hi" }, _rev: expect.any(String) }]);
  });

  it("deletes values from lists, or the whole document", async () => {
    const store = makeStore();
    await store.post({ "@id": "a", tags: ["x", { "@id": "y" }, "z"] });
    await store.delete("a", { tags: [{ "@id": "y" }, "z"] });
    expect((await store.get("a"))?.tags).toEqual(["x"]);
    await store.delete("a");
    expect(await store.get("a")).toBeUndefined();
    await expect(store.delete("a")).rejects.toMatchObject({ status: 404 });
  });

  it("hides internal records from get, getAll and changes", async () => {
    const store = makeStore();
    await store.db.put({ _id: "tarnwick:projection:b", rev: "1-x", etag: '"e"' });
    await store.post({ "@id": "b" });
    await store.post({ "@id": "a" });
    expect(await store.get("tarnwick:projection:b")).toBeUndefined();
    expect((await store.getAll()).map((d) => d["@id"])).toEqual(["a", "b"]);
    const feed = await store.changes({ since: 0 });
    expect(feed.results.map((r) => r.id).sort()).toEqual(["a", "b"]);
    expect(await store.query()).toEqual([]);
    expect((await store.info()).doc_count).toBe(3);
  });

  it("applies filter functions to outward documents and refuses named filters", async () => {
    const store = makeStore();
    await store.post({ "@id": "a", "@type": "Post" });
    await store.post({ "@id": "b", "@type": "Page" });
    const feed = await store.changes({ since: 0, include_docs: true, filter: (doc: Record<string, unknown>) => doc["@type"] === "Page" });
    expect(feed.results.map((r) => r.id)).toEqual(["b"]);
    expect(() => store.changes({ filter: "app/byType" })).toThrow("tarnwick changes() supports filter functions only");
  });

  it("cancels live feeds on dispose", async () => {
    const store = makeStore();
    const feed = store.changes({ live: true, since: "now" });
    const done = new Promise((resolve) => feed.on("complete", resolve));
    await store.dispose();
    await expect(done).resolves.toBeDefined();
  });

  it("ignores a listener's failure and removes listeners", () => {
    const store = makeStore();
    const seen: unknown[] = [];
    store.on("compacted", () => {
      throw new Error("boom");
    });
    const off = store.on("compacted", (p) => seen.push(p));
    (store as unknown as { events: { emit(e: string, p: unknown): void } }).events.emit("compacted", { n: 1 });
    off();
    (store as unknown as { events: { emit(e: string, p: unknown): void } }).events.emit("compacted", { n: 2 });
    expect(seen).toEqual([{ n: 1 }]);
  });
});

async function conflicting(store: Store): Promise<{ base: string; a: string; b: string }> {
  const base = await store.post({ "@id": "d", title: "base", body: "x" });
  const baseRev = base._rev as string;
  // Two leaves on the same base, as replication from another device leaves them.
  const a = await store.db.bulkDocs(
    [{ _id: "d", "@id": "d", title: "mine", body: "x", _rev: "2-aaaa", _revisions: { start: 2, ids: ["aaaa", baseRev.slice(2)] } }],
    { new_edits: false },
  );
  const b = await store.db.bulkDocs(
    [{ _id: "d", "@id": "d", title: "theirs", body: "x", _rev: "2-bbbb", _revisions: { start: 2, ids: ["bbbb", baseRev.slice(2)] } }],
    { new_edits: false },
  );
  void a;
  void b;
  return { base: baseRev, a: "2-aaaa", b: "2-bbbb" };
}

describe("conflicts", () => {
  it("gives nothing without conflicts or for a missing document", async () => {
    const store = makeStore();
    await store.post({ "@id": "a" });
    expect(await store.conflicts("a")).toBeUndefined();
    expect(await store.conflicts("nope")).toBeUndefined();
  });

  it("gives winner, others and their common base; resolve merges", async () => {
    const store = makeStore();
    const revs = await conflicting(store);
    const plan = (await store.conflicts("d"))!;
    expect(plan.winner).toMatchObject({ _id: "d", _rev: revs.b, title: "theirs" });
    expect(plan.others).toHaveLength(1);
    expect(plan.others[0].doc).toMatchObject({ _rev: revs.a, title: "mine" });
    expect(plan.others[0].base).toMatchObject({ _rev: revs.base, title: "base" });
    expect(plan.winner).not.toHaveProperty("_revisions");
    const merged = await store.resolve("d", { "@id": "d", title: "both", body: "x", _rev: "junk" }, plan);
    expect(merged).toMatchObject({ "@id": "d", title: "both" });
    expect(merged._rev).toMatch(/^3-/);
    expect(await store.conflicts("d")).toBeUndefined();
    expect(await store.get("d")).toEqual(merged);
  });

  it("refuses to resolve once another leaf has appeared", async () => {
    const store = makeStore();
    const revs = await conflicting(store);
    const plan = (await store.conflicts("d"))!;
    await store.db.bulkDocs(
      [{ _id: "d", "@id": "d", title: "third", _rev: "2-cccc", _revisions: { start: 2, ids: ["cccc", revs.base.slice(2)] } }],
      { new_edits: false },
    );
    await expect(store.resolve("d", { title: "x" }, plan)).rejects.toMatchObject({
      status: 409,
      name: "conflict",
      message: CHANGED_SINCE_READ,
    });
  });

  it("gives no base when it was compacted away and there is no sync server", async () => {
    const store = makeStore();
    await conflicting(store);
    await store.db.compact();
    const plan = (await store.conflicts("d"))!;
    expect(plan.others[0].base).toBeNull();
  });
});

describe("ids the database reserves", () => {
  it.each([["_:b1"], [""], ["$x"]])("stores %j under its own @id", async (id) => {
    const store = makeStore();
    const posted = await store.post({ "@id": id, title: "t" });
    expect(posted["@id"]).toBe(id);
    expect(await store.get(id)).toEqual(posted);
    expect((await store.getAll()).map((d) => d["@id"])).toEqual([id]);
    expect((await store.put(id, { title: "u" })).title).toBe("u");
    await store.delete(id);
    expect(await store.get(id)).toBeUndefined();
  });
});

describe("events", () => {
  it("hands each listener its event's own payload and ignores a listener that fails", async () => {
    const store = makeStore();
    // Checked by the type checker: a listener sees the members of its event only.
    store.on("replication", (p) => {
      expectTypeOf(p.state).toEqualTypeOf<"active" | "idle" | "offline">();
      // @ts-expect-error a replication event has no id
      void p.id;
    });
    store.on("sync-error", (p) => expectTypeOf(p.stage).toEqualTypeOf<"start" | "import" | "migrate" | "replication" | "changes" | "compact" | undefined>());
    const seen: string[] = [];
    const emitter = new Emitter();
    emitter.on("projected", () => {
      throw new Error("listener broke");
    });
    emitter.on("projected", async () => Promise.reject(new Error("so did this one")));
    emitter.on("projected", (p) => void seen.push(p.id));
    emitter.emit("projected", { id: "p" });
    await Promise.resolve();
    expect(seen).toEqual(["p"]);
  });
});
