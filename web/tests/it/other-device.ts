// Another device of the same account, as integration tests in Node play it:
// revisions written straight into the sync server's database, and reads of it.
import type { Doc } from "../../store";
import { engineFetch, type SyncStackInfo } from "./sync-stack";

/** The value of `probe` once it is truthy, asking every 100 ms; fails naming `what` after `ms`. */
export async function until<T>(what: string, probe: () => T | Promise<T>, ms = 25_000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  for (;;) {
    const got = await probe();
    if (got) return got as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function engine(sync: SyncStackInfo, path: string, init: RequestInit = {}): Promise<any> {
  const res = await engineFetch(sync, path, init);
  const body = await res.json();
  if (!res.ok) throw new Error(`${path}: ${res.status} ${JSON.stringify(body)}`);
  return body;
}

/** Another device's write: a revision on top of `parent` put straight into the server's database. */
export async function otherDevice(sync: SyncStackInfo, db: string, doc: Doc, parent: string, hash = crypto.randomUUID().replaceAll("-", "")): Promise<string> {
  const [gen, parentHash] = parent.split("-");
  const rev = `${Number(gen) + 1}-${hash}`;
  const body = { ...doc, _rev: rev, _revisions: { start: Number(gen) + 1, ids: [hash, parentHash] } };
  await engine(sync, `${db}/_bulk_docs`, { method: "POST", body: JSON.stringify({ docs: [body], new_edits: false }) });
  return rev;
}

/** The document as the server's database holds it, or none. */
export async function onServer(sync: SyncStackInfo, db: string, id: string): Promise<Doc | undefined> {
  const res = await engineFetch(sync, `${db}/${encodeURIComponent(id)}`);
  return res.ok ? ((await res.json()) as Doc) : undefined;
}
