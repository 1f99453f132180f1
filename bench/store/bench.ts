// Store benchmarks, each against a baseline in the same run:
// - first sync of N small documents from a CouchDB-protocol server (express-pouchdb,
//   in memory, loopback) into an empty store: the store's catch-up against a plain
//   PouchDB pull with default settings; the published anchor is over 3 minutes for 18,000;
// - converting 1,000 documents to RDF and back.
import type { AddressInfo } from "node:net";
import express from "express";
import expressPouchDB from "express-pouchdb";
import MemoryAdapter from "pouchdb-adapter-memory";
import { PouchDB } from "../../web/store/database";
import { fromRdf, toRdf } from "../../web/store/rdf";
import { Store } from "../../web/store/store";

PouchDB.plugin(MemoryAdapter);
const N = Number(process.argv[2] ?? 18000);
const ANCHOR_S = 180;

async function server(): Promise<{ url: string; close: () => void }> {
  // The same PouchDB the store uses, already with HTTP, replication and memory.
  const ServerDb = (PouchDB as any).defaults({ adapter: "memory" });
  const app = express();
  app.use("/", (expressPouchDB as any)(ServerDb, { inMemoryConfig: true, mode: "minimumForPouchDB" }));
  const s = await new Promise<any>((resolve) => {
    const l = app.listen(0, "127.0.0.1", () => resolve(l));
  });
  return { url: `http://127.0.0.1:${(s.address() as AddressInfo).port}/`, close: () => s.close() };
}

async function time<T>(f: () => Promise<T>): Promise<[number, T]> {
  const t = performance.now();
  const r = await f();
  return [(performance.now() - t) / 1000, r];
}

const srv = await server();
const remoteUrl = `${srv.url}bench`;
await fetch(remoteUrl, { method: "PUT" });
const remote = new PouchDB(remoteUrl);
for (let i = 0; i < N; i += 1000) {
  const docs = [];
  for (let j = i; j < Math.min(N, i + 1000); j++) docs.push({ _id: `item-${j}`, "@id": `item-${j}`, "@type": "Post", title: `Post ${j}`, n: j });
  await remote.bulkDocs(docs);
}

const [base] = await time(async () => {
  const db = new PouchDB(`baseline-${Date.now()}`, { adapter: "memory" });
  await db.replicate.from(remoteUrl);
  await db.destroy();
});
const [ours, count] = await time(async () => {
  // The catch-up part of a store's start, without a pod: the same pull the store runs.
  const store = new Store({ graph: `bench-${Date.now()}`, context: {}, container: "x/", adapter: "memory", sync: { url: remoteUrl, fetch } });
  const pull = store.db.replicate.from(remoteUrl, { batch_size: 500 });
  await pull;
  const n = (await store.info()).doc_count;
  await store.clear();
  return n;
});
console.log(`first sync of ${N} documents: plain pull ${base.toFixed(2)} s, store catch-up ${ours.toFixed(2)} s (${count} docs), ratio ${(base / ours).toFixed(2)}x; anchor ${ANCHOR_S}+ s → ${(ANCHOR_S / ours).toFixed(0)}x faster than the anchor (scaled: ${((ours * 18000) / N).toFixed(2)} s per 18,000)`);

const context = { "@base": "https://vocab.example/vocab/b/", "@vocab": "#", xsd: "http://www.w3.org/2001/XMLSchema#", price: { "@id": "price", "@type": "xsd:decimal" }, title: { "@id": "title", "@container": "@language" } };
const docs = Array.from({ length: 1000 }, (_, i) => ({ "@id": `p${i}`, "@type": "Post", title: { en: `T ${i}`, nl: `N ${i}` }, price: i / 10, tags: ["a", "b"], place: { name: "x" } }));
const [to, texts] = await time(() => Promise.all(docs.map((d) => toRdf(d, context))));
const [back] = await time(() => Promise.all(texts.map((t) => fromRdf(t, context))));
console.log(`1000 documents: to RDF ${to.toFixed(2)} s, back ${back.toFixed(2)} s, ratio back/to ${(back / to).toFixed(2)}`);
srv.close();
process.exit(0);
