// Two devices making random edits while their link to the sync server comes and goes:
// in the end both databases, the server and the pod agree and no written revision is lost.
import { afterAll, beforeAll, expect, inject, it } from "vitest";
import MemoryAdapter from "pouchdb-adapter-memory";
import type { RequestFn } from "../lib";
import { authFetch, signInForTest, storageProfile } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { claimSite } from "../tests/it/sync-stack";
import { ancestry, openRemote, PouchDB, type Database } from "./database";
import { resourceUrl } from "./ids";
import { isomorphic, toRdf } from "./rdf";
import { Store } from "./store";

PouchDB.plugin(MemoryAdapter);

const pod = inject("pod");
const syncServer = inject("syncServer");
const context = { "@base": "https://vocab.example/vocab/r/", "@vocab": "#" };
let loopback: LoopbackHost;
let webId: string;

beforeAll(async () => {
  loopback = await signInForTest(pod);
  webId = await storageProfile(pod, "reliability");
});
afterAll(async () => {
  await loopback.close();
});

// A fixed-seed generator keeps a failing run reproducible.
function random(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
}

async function settle(check: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error("did not settle");
}

async function leaves(db: Database): Promise<string> {
  const all = await db.allDocs({ conflicts: true, include_docs: true });
  return JSON.stringify(all.rows.map((r) => [r.id, r.value.rev, (r.doc?._conflicts as string[] | undefined)?.slice().sort() ?? []]));
}

it("two devices with an unreliable link end in agreement", { timeout: 120_000 }, async () => {
  const container = `driftmark-data/r-${crypto.randomUUID().slice(0, 8)}/`;
  const { url } = await claimSite(syncServer, authFetch, pod.webId);
  const online = [true, true];
  const link = (n: number): RequestFn => async (u, init) => {
    if (!online[n]) throw new TypeError("network is down");
    return authFetch(u, init);
  };
  const devices = [0, 1].map(
    (n) =>
      new Store({
        graph: `driftmark/r${n}-${crypto.randomUUID()}`,
        context,
        container,
        adapter: "memory",
        session: { info: { webId }, fetch: authFetch },
        sync: { url, fetch: link(n) },
      }),
  );
  for (const d of devices) expect((await d.ready()).ok).toBe(true);
  const next = random(7);
  const written = new Map<string, Set<string>>();
  const counts = { create: 0, edit: 0, delete: 0, refused: 0, linkChanges: 0 };
  const OPS = 300;
  for (let i = 0; i < OPS; i++) {
    if (i % 40 === 39) {
      const n = next() < 0.5 ? 0 : 1;
      online[n] = !online[n];
      counts.linkChanges++;
      if (online[n]) await devices[n].resync();
    }
    const d = devices[next() < 0.5 ? 0 : 1];
    const id = `d${Math.floor(next() * 25)}`;
    const r = next();
    try {
      const current = await d.get(id);
      let rev: string | undefined;
      if (!current) {
        rev = (await d.post({ "@id": id, "@type": "Note", n: i }))._rev as string;
        counts.create++;
      } else if (r < 0.8) {
        rev = (await d.put(id, { n: i, text: `edit ${i}` }))._rev as string;
        counts.edit++;
      } else {
        await d.delete(id);
        counts.delete++;
      }
      if (rev) written.set(id, (written.get(id) ?? new Set()).add(rev));
    } catch {
      // a write racing replication meets 409; the app would re-read and retry
      counts.refused++;
    }
    if (i % 10 === 0) await new Promise((res) => setTimeout(res, 20));
  }
  online[0] = online[1] = true;
  for (const d of devices) await d.resync();
  const remote = openRemote(url, authFetch);
  await settle(async () => {
    const [a, b, s] = await Promise.all([leaves(devices[0].db), leaves(devices[1].db), leaves(remote)]);
    return a === s && b === s;
  });
  let resolved = 0;
  for (const row of (await devices[0].db.allDocs()).rows) {
    const plan = await devices[0].conflicts(row.id);
    if (!plan) continue;
    await devices[0].resolve(row.id, plan.winner, plan);
    resolved++;
  }
  await settle(async () => {
    const [a, b, s] = await Promise.all([leaves(devices[0].db), leaves(devices[1].db), leaves(remote)]);
    return a === s && b === s && !s.includes('"-');
  });
  for (const d of devices) await d.idle();
  await settle(async () => (await leaves(devices[0].db)) === (await leaves(remote)));
  // Every revision a device wrote is in the server's revision trees.
  const lost: string[] = [];
  for (const [id, revs] of written) {
    const open = (await remote.get(id, { open_revs: "all", revs: true })) as unknown as { ok?: Record<string, unknown> }[];
    const known = new Set(open.flatMap((leaf) => (leaf.ok ? ancestry(leaf.ok as never) : [])));
    for (const rev of revs) if (!known.has(rev)) lost.push(`${id} ${rev}`);
  }
  expect(lost).toEqual([]);
  // The pod holds each document's winning revision, and nothing for deleted ones.
  let checked = 0;
  for (let k = 0; k < 25; k++) {
    const id = `d${k}`;
    const doc = await devices[0].get(id);
    const res = await authFetch(resourceUrl(`${pod.pod}${container}`, id), { headers: { accept: "application/n-quads" } });
    if (!doc) {
      await res.text();
      if (written.has(id)) expect(res.status, `${id} deleted but still in the pod`).toBe(404);
      continue;
    }
    expect(res.status, id).toBe(200);
    expect(await isomorphic(await res.text(), await toRdf(doc, context)), id).toBe(true);
    checked++;
  }
  console.log(`[store] reliability: ${OPS} operations`, counts, `conflicts resolved ${resolved}, pod resources checked ${checked}`);
  for (const d of devices) await d.clear();
  await remote.close();
});
