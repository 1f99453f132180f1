import { afterEach, describe, expect, it } from "vitest";
import MemoryAdapter from "pouchdb-adapter-memory";
import { openLocal, PouchDB, type Database } from "./database";
import { Emitter, type StoreEvents } from "./events";
import { memberDocId, projectionId, resourceUrl } from "./ids";
import { Mirror, Projections, retryWait, type Timers } from "./mirror";
import { Pod } from "./pod";

PouchDB.plugin(MemoryAdapter);

const dbs: Database[] = [];
function db(): Database {
  const d = openLocal(`m-${crypto.randomUUID()}`, "memory");
  dbs.push(d);
  return d;
}
afterEach(async () => {
  while (dbs.length) await dbs.pop()!.destroy();
});

const C = "https://pod.example/alice/driftmark-data/s/";

describe("pod addresses", () => {
  it.each([
    ["p1", `${C}p1`],
    ["a/b", `${C}a%2Fb`],
    ["uuid:1 (x)", `${C}uuid%3A1%20%28x%29`],
  ])("%s lives at %s and reads back", (id, url) => {
    expect(resourceUrl(C, id)).toBe(url);
    expect(memberDocId(C, url)).toBe(id);
  });

  it.each([["https://other.example/x"], [`${C}sub/`], [`${C}a/b`], [`${C}%E0%A4%A`], [C]])("%s is not a document", (url) => {
    expect(memberDocId(C, url)).toBeUndefined();
  });
});

describe("retry waits", () => {
  it.each([
    [1, 1000],
    [2, 2000],
    [3, 4000],
    [9, 256000],
    [10, 300000],
    [40, 300000],
  ])("failure %i waits %i ms", (n, ms) => expect(retryWait(n)).toBe(ms));
});

describe("projection records", () => {
  it("settles conflicting leaves on the highest generation of rev", async () => {
    const d = db();
    const id = projectionId("p");
    const first = await d.put({ _id: id, rev: "1-a", etag: '"one"' });
    const h = first.rev.slice(2);
    await d.bulkDocs([{ _id: id, rev: "5-e", etag: '"five"', _rev: "2-bbb", _revisions: { start: 2, ids: ["bbb", h] } }], { new_edits: false });
    await d.bulkDocs([{ _id: id, rev: "3-c", etag: '"three"', _rev: "2-zzz", _revisions: { start: 2, ids: ["zzz", h] } }], { new_edits: false });
    const projections = new Projections(d);
    expect(await projections.read("p")).toEqual({ rev: "5-e", etag: '"five"' });
    const settled = await d.get(id, { conflicts: true });
    expect(settled._conflicts ?? []).toEqual([]);
    expect(settled.rev).toBe("5-e");
  });
});

describe("mirroring one document", () => {
  function mirror(d: Database, requests: string[]): Mirror {
    // The pod side is exercised against the real server; here it only records and accepts.
    const pod = new Pod(async (url, init = {}) => {
      requests.push(`${init.method} ${url}`);
      return new Response(null, { status: 201, headers: { etag: '"new"' } });
    });
    const m = new Mirror(d, { "@base": "https://vocab.example/s/", "@vocab": "#" }, C, pod, new Emitter());
    m.open();
    return m;
  }

  it("is behind when the pod holds a revision this device has not received", async () => {
    const d = db();
    const requests: string[] = [];
    await d.put({ _id: "p", "@id": "p" });
    await new Projections(d).write("p", "2-elsewhere", '"e"');
    expect(await mirror(d, requests).mirrorOne("p")).toBe("behind");
    expect(requests).toEqual([]);
  });

  it("writes when the projection names an ancestor, then is unchanged", async () => {
    const d = db();
    const requests: string[] = [];
    const one = await d.put({ _id: "p", "@id": "p", title: "a" });
    await d.put({ _id: "p", "@id": "p", title: "b", _rev: one.rev });
    await new Projections(d).write("p", one.rev, '"old"');
    const m = mirror(d, requests);
    expect(await m.mirrorOne("p")).toBe("projected");
    expect(requests).toEqual([`PUT ${C}p`]);
    expect(await m.mirrorOne("p")).toBe("unchanged");
    expect(requests).toHaveLength(1);
  });

  it("takes the ETag of a successful write as it is, even one that reads \"conflict\"", async () => {
    const d = db();
    const requests: string[] = [];
    const first = await d.put({ _id: "p", "@id": "p", title: "a" });
    // Only the status tells a conflict; an unquoted ETag from a lax server is still just an ETag.
    const pod = new Pod(async (url, init = {}) => {
      requests.push(`${init.method} ${url}`);
      return init.method === "PUT" ? new Response(null, { status: 201, headers: { etag: "conflict" } }) : new Response(null, { status: 404 });
    });
    const events = new Emitter();
    const outside: string[] = [];
    events.on("outside-change", (p) => void outside.push(p.id));
    const m = new Mirror(d, { "@base": "https://vocab.example/s/", "@vocab": "#" }, C, pod, events);
    m.open();
    expect(await m.mirrorOne("p")).toBe("projected");
    expect(requests).toEqual([`PUT ${C}p`]);
    expect(outside).toEqual([]);
    expect(await new Projections(d).read("p")).toEqual({ rev: first.rev, etag: "conflict" });
  });

  it("skips ids that are never mirrored and leaves deleted documents without a record alone", async () => {
    const d = db();
    const requests: string[] = [];
    const m = mirror(d, requests);
    expect(await m.mirrorOne("_:b1")).toBe("skipped");
    expect(await m.mirrorOne("")).toBe("skipped");
    expect(await m.mirrorOne("gone")).toBe("unchanged");
    expect(requests).toEqual([]);
  });

  it("removes identical conflicting leaves and mirrors the winner", async () => {
    const d = db();
    const requests: string[] = [];
    const base = await d.put({ _id: "p", "@id": "p", title: "t" });
    const h = base.rev.slice(2);
    for (const leaf of ["aaa", "bbb"]) {
      await d.bulkDocs([{ _id: "p", "@id": "p", title: "same", _rev: `2-${leaf}`, _revisions: { start: 2, ids: [leaf, h] } }], { new_edits: false });
    }
    expect(await mirror(d, requests).mirrorOne("p")).toBe("projected");
    expect((await d.get("p", { conflicts: true }))._conflicts ?? []).toEqual([]);
  });

  it("fails without retry for a document without RDF", async () => {
    const d = db();
    await d.put({ _id: "p", "@id": "http://a b", title: "t" });
    await expect(mirror(d, []).mirrorOne("p")).rejects.toMatchObject({
      message: "p has no RDF; is its @id a valid IRI?",
      retryable: false,
    });
  });

  it("reports differing conflicting leaves as conflicted", async () => {
    const d = db();
    const base = await d.put({ _id: "p", "@id": "p", title: "t" });
    const h = base.rev.slice(2);
    for (const leaf of ["aaa", "bbb"]) {
      await d.bulkDocs([{ _id: "p", "@id": "p", title: leaf, _rev: `2-${leaf}`, _revisions: { start: 2, ids: [leaf, h] } }], { new_edits: false });
    }
    expect(await mirror(d, []).mirrorOne("p")).toBe("conflicted");
  });
});

describe("a write that meets 412", () => {
  const context = { "@base": "https://vocab.example/s/", "@vocab": "#" };

  // Scripted pod answers: the write conflicts, and `meanwhile` runs while it is in flight,
  // standing in for a projection record arriving by replication from another device.
  async function conflictingWrite(
    d: Database,
    resourceGone: boolean,
    meanwhile: (revs: { old: string; now: string }) => Promise<void>,
    withRecord = true,
  ) {
    const one = await d.put({ _id: "p", "@id": "p", title: "a" });
    const two = await d.put({ _id: "p", "@id": "p", title: "b", _rev: one.rev });
    const revs = { old: one.rev, now: two.rev };
    if (withRecord) await new Projections(d).write("p", one.rev, '"old"');
    const requests: string[] = [];
    const pod = new Pod(async (url, init = {}) => {
      requests.push(`${init.method} ${url}`);
      if (init.method === "PUT") {
        await meanwhile(revs);
        return new Response(null, { status: 412 });
      }
      if (init.method === "GET" && resourceGone) return new Response("gone", { status: 404 });
      return new Response(`<https://other.example/x> <https://other.example/#y> "z" .\n`, { status: 200, headers: { etag: '"theirs"' } });
    });
    const events = new Emitter();
    const seen: [string, unknown][] = [];
    for (const e of ["outside-change", "projected", "sync-error"] as const) events.on(e, (p) => void seen.push([e, p]));
    const m = new Mirror(d, context, C, pod, events);
    m.open();
    return { m, requests, seen, revs };
  }

  it("requeues when the resource is gone and the record moved to another revision meanwhile", async () => {
    const d = db();
    const { m, requests, seen, revs } = await conflictingWrite(d, true, async ({ now }) => {
      await new Projections(d).write("p", now, '"from-b"');
    });
    expect(await m.mirrorOne("p")).toBe("requeued");
    await m.whenIdle();
    // The second pass sees the pod already holds this revision: no further request, nothing reported.
    expect(requests).toEqual([`PUT ${C}p`, `GET ${C}p`]);
    expect(seen).toEqual([]);
    expect(await new Projections(d).read("p")).toEqual({ rev: revs.now, etag: '"from-b"' });
  });

  it("requeues a creation when a record for the document appeared meanwhile", async () => {
    const d = db();
    const { m, requests, seen } = await conflictingWrite(
      d,
      true,
      async ({ now }) => {
        await new Projections(d).write("p", now, '"from-b"');
      },
      false,
    );
    expect(await m.mirrorOne("p")).toBe("requeued");
    await m.whenIdle();
    expect(requests).toEqual([`PUT ${C}p`, `GET ${C}p`]);
    expect(seen).toEqual([]);
  });

  it.each([
    ["gone, record untouched", true, async () => undefined],
    ["gone, record with the same revision and a new ETag", true, async (d: Database, old: string) => new Projections(d).write("p", old, '"other"')],
    ["present with other content", false, async () => undefined],
  ])("reports an outside change and keeps the record when %s", async (_name, gone, meanwhile) => {
    const d = db();
    const { m, requests, seen, revs } = await conflictingWrite(d, gone, ({ old }) => meanwhile(d, old).then(() => undefined));
    expect(await m.mirrorOne("p")).toBe("outside-change");
    await m.whenIdle();
    expect(requests).toEqual([`PUT ${C}p`, `GET ${C}p`]);
    expect(seen).toEqual([["outside-change", { id: "p", url: `${C}p` }]]);
    expect((await new Projections(d).read("p"))?.rev).toBe(revs.old);
  });
});

describe("a failure that retrying cannot mend", () => {
  const context = { "@base": "https://vocab.example/s/", "@vocab": "#" };

  // Retry timers under the test's control: nothing runs until it fires them.
  function manualTimers() {
    const pending = new Map<number, { run: () => void; ms: number }>();
    let next = 0;
    const timers: Timers = {
      setTimeout: (run, ms) => (pending.set(++next, { run, ms }), next),
      clearTimeout: (timer) => void pending.delete(timer as number),
    };
    const fireAll = () => {
      const due = [...pending.values()];
      pending.clear();
      for (const t of due) t.run();
    };
    return { timers, pending, fireAll };
  }

  it.each([
    ["a number as @type", { "@id": "p", "@type": 5 }, 201, /^p cannot be turned into RDF: .*"@type" value/],
    ["an @id that is not an IRI", { "@id": "http://a b" }, 201, /^p has no RDF; is its @id a valid IRI\?$/],
    ["a pod that refuses the write", { "@id": "p", title: "t" }, 403, new RegExp(`^PUT ${C}p → 403 no$`)],
  ])("%s is reported once, not retried, and a later edit is mirrored", async (_name, body, status, message) => {
    const d = db();
    const first = await d.put({ _id: "p", ...body });
    let answer = status;
    const requests: string[] = [];
    const pod = new Pod(async (url, init = {}) => {
      requests.push(`${init.method} ${url}`);
      return answer === 201 ? new Response(null, { status: 201, headers: { etag: '"new"' } }) : new Response("no", { status: answer });
    });
    const events = new Emitter();
    const errors: StoreEvents["sync-error"][] = [];
    const projected: string[] = [];
    events.on("sync-error", (p) => void errors.push(p));
    events.on("projected", (p) => void projected.push(p.id));
    const clock = manualTimers();
    const m = new Mirror(d, context, C, pod, events, clock.timers);
    m.open();
    m.enqueue("p");
    await m.whenIdle();
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatchObject({ id: "p", error: { retryable: false } });
    expect(errors[0].retryIn).toBeUndefined();
    expect((errors[0].error as Error).message).toMatch(message);
    expect(clock.pending.size).toBe(0);
    const attempts = requests.length;
    // However long one waits, and however often everything is mirrored again, that revision is left alone.
    for (let round = 0; round < 3; round++) {
      clock.fireAll();
      await m.mirrorAll();
      await m.whenIdle();
    }
    expect(errors).toHaveLength(1);
    expect(requests).toHaveLength(attempts);
    expect(projected).toEqual([]);

    answer = 201;
    const second = await d.put({ _id: "p", "@id": "p", title: "fixed", _rev: first.rev });
    m.enqueue("p");
    await m.whenIdle();
    expect(projected).toEqual(["p"]);
    expect(requests.at(-1)).toBe(`PUT ${C}p`);
    expect(await new Projections(d).read("p")).toEqual({ rev: second.rev, etag: '"new"' });
    expect(errors).toHaveLength(1);
  });
});

describe("mirroring everything", () => {
  async function setUp(d: Database) {
    const requests: string[] = [];
    const pod = new Pod(async (url, init = {}) => {
      requests.push(`${init.method} ${url}`);
      return new Response(null, { status: init.method === "DELETE" ? 204 : 201, headers: { etag: '"new"' } });
    });
    const events = new Emitter();
    const conflicted: string[] = [];
    events.on("conflicted", (p) => void conflicted.push(p.id));
    const m = new Mirror(d, { "@base": "https://vocab.example/s/", "@vocab": "#" }, C, pod, events);
    m.open();
    return { m, requests, conflicted };
  }
  const leaf = (d: Database, id: string, parent: string, hash: string, body: object) =>
    d.bulkDocs([{ _id: id, ...body, _rev: `2-${hash}`, _revisions: { start: 2, ids: [hash, parent.slice(2)] } }], { new_edits: false });

  it("leaves documents the pod already holds alone, and does the rest", async () => {
    const d = db();
    const held = await d.put({ _id: "held", "@id": "held", title: "t" });
    await d.put({ _id: projectionId("held"), rev: held.rev, etag: '"h"' });
    const old = await d.put({ _id: "old", "@id": "old", title: "t" });
    await d.put({ _id: projectionId("old"), rev: old.rev, etag: '"o"' });
    await d.put({ _id: "old", "@id": "old", title: "edited", _rev: old.rev });
    // Mirrored once, then a differing leaf arrived: the winner's revision is still the mirrored one.
    const split = await d.put({ _id: "split", "@id": "split", title: "t" });
    const edited = await d.put({ _id: "split", "@id": "split", title: "mine", _rev: split.rev });
    await d.put({ _id: projectionId("split"), rev: edited.rev, etag: '"s"' });
    await leaf(d, "split", split.rev, "0000", { "@id": "split", title: "theirs" });
    const removed = await d.put({ _id: "removed", "@id": "removed" });
    await d.put({ _id: projectionId("removed"), rev: removed.rev, etag: '"r"' });
    await d.remove("removed", removed.rev);
    await d.put({ _id: "fresh", "@id": "fresh", title: "t" });

    const { m, requests, conflicted } = await setUp(d);
    await m.mirrorAll();
    await m.whenIdle();
    expect(requests.sort()).toEqual([`DELETE ${C}removed`, `PUT ${C}fresh`, `PUT ${C}old`]);
    expect(conflicted).toEqual(["split"]);
  });

  it("settles a projection record's own conflicts even when one leaf names the document's revision", async () => {
    const d = db();
    const doc = await d.put({ _id: "p", "@id": "p", title: "t" });
    const first = await d.put({ _id: projectionId("p"), rev: "1-aaa", etag: '"a"' });
    await leaf(d, projectionId("p"), first.rev, "ffff", { rev: doc.rev, etag: '"b"' });
    await leaf(d, projectionId("p"), first.rev, "0000", { rev: "1-aaa", etag: '"a"' });
    const { m, requests } = await setUp(d);
    await m.mirrorAll();
    await m.whenIdle();
    expect(((await d.get(projectionId("p"), { conflicts: true }))._conflicts ?? [])).toEqual([]);
    expect(await new Projections(d).read("p")).toMatchObject({ rev: doc.rev });
    expect(requests).toEqual([]);
  });
});
