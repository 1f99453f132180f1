// Mirroring N documents into a local Community Solid Server (in memory, loopback),
// signed in for real: time and request count, against a baseline of the same
// number of plain authorised PUTs of the same bodies in the same run.
import "../../web/tests/it/browser-storage";
import setupSolid, { type PodAccount } from "../../web/tests/it/solid-server";
import { signInForTest } from "../../web/tests/it/signed-in";
import MemoryAdapter from "pouchdb-adapter-memory";
import { authFetch } from "../../web/pod/auth";
import { PouchDB } from "../../web/store/database";
import { toRdf } from "../../web/store/rdf";
import { Store } from "../../web/store/store";

PouchDB.plugin(MemoryAdapter);
const N = Number(process.argv[2] ?? 1000);
let pod!: PodAccount;
const stop = await setupSolid({ provide: (_k: string, v: PodAccount) => (pod = v) } as never);
try {
  const loopback = await signInForTest(pod);
  const profile = `${pod.pod}profiles/bench.ttl`;
  await authFetch(profile, {
    method: "PUT",
    headers: { "Content-Type": "text/turtle" },
    body: `<#me> <http://www.w3.org/ns/pim/space#storage> <${pod.pod}> .\n`,
  });
  const context = { "@base": "https://vocab.example/vocab/b/", "@vocab": "#" };
  const docs = Array.from({ length: N }, (_, i) => ({ "@id": `p${i}`, "@type": "Post", title: `Post ${i}`, n: i }));

  const t0 = performance.now();
  for (const d of docs) {
    const res = await authFetch(`${pod.pod}driftmark-data/plain/${d["@id"]}`, {
      method: "PUT",
      headers: { "content-type": "application/n-quads" },
      body: await toRdf(d, context),
    });
    await res.text();
  }
  const plain = (performance.now() - t0) / 1000;

  let requests = 0;
  const store = new Store({
    graph: "driftmark/bench",
    context,
    container: "driftmark-data/bench/",
    adapter: "memory",
    session: { info: { webId: `${profile}#me` }, fetch: (u, i) => (requests++, authFetch(u, i)) },
  });
  await store.ready();
  requests = 0;
  const t1 = performance.now();
  for (const d of docs) await store.post(d);
  await store.idle();
  const ours = (performance.now() - t1) / 1000;
  const before = requests;
  await store.idle();
  console.log(
    `mirror ${N} documents: ${ours.toFixed(2)} s, ${before} requests (${(before / N).toFixed(2)} per document: PUT + HEAD for the ETag); ` +
      `plain PUTs ${plain.toFixed(2)} s, ratio ${(ours / plain).toFixed(2)}; a second pass made ${requests - before} requests`,
  );
  await store.clear();
  await loopback.close();
} finally {
  await stop();
}
process.exit(0);
