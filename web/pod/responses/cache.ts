// What this device last read of each inbox member, so that a second read can
// ask the pod only whether a member changed. One object store per site in one
// browser database, added by reopening it one version higher. A failing cache
// never fails a read: it only means reading the pod again.
import { openDatabase } from "../../lib";
import type { ResponseNode } from "./records";

const DATABASE = "driftmark-enquiries";
const OPEN_ATTEMPTS = 3;

export interface CachedEnquiry {
  url: string;
  etag?: string;
  /** The response node with local keys; null when the member was not a readable response. */
  body: ResponseNode | null;
  receivedAt?: string;
  status?: string;
  note?: string;
}

export interface EnquiryCache {
  get(url: string): Promise<CachedEnquiry | undefined>;
  put(record: CachedEnquiry): Promise<void>;
  delete(url: string): Promise<void>;
  /** Replaces every record of the site in one transaction. */
  replaceAll(records: CachedEnquiry[]): Promise<void>;
}

const storeName = (siteId: string) => `enquiries:${siteId}`;

let opening: Promise<IDBDatabase> | undefined;

// Another window adding its site's store closes this connection: open again next time.
function openAt(version: number | undefined, store?: string): Promise<IDBDatabase> {
  return openDatabase(DATABASE, {
    version,
    upgrade: (db) => {
      if (store && !db.objectStoreNames.contains(store)) db.createObjectStore(store);
    },
    onClosed: () => (opening = undefined),
  });
}

async function openWith(store: string): Promise<IDBDatabase> {
  for (let attempt = 1; ; attempt++) {
    const db = await (opening ??= openAt(undefined));
    if (db.objectStoreNames.contains(store)) return db;
    opening = undefined;
    db.close();
    try {
      // Serialised through `opening`, so two sites of this window never race for one version.
      const upgraded = openAt(db.version + 1, store);
      opening = upgraded;
      return await upgraded;
    } catch (err) {
      opening = undefined;
      // Another window took that version first (VersionError): read the new version and try again.
      if (attempt >= OPEN_ATTEMPTS) throw err;
    }
  }
}

let queue: Promise<unknown> = Promise.resolve();

/** One opening at a time, so that upgrades of this window follow one another. */
function serially<T>(work: () => Promise<T>): Promise<T> {
  const next = queue.then(work, work);
  queue = next.catch(() => undefined);
  return next;
}

async function run<T>(siteId: string, mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T> | void): Promise<T | undefined> {
  const name = storeName(siteId);
  const db = await serially(() => openWith(name));
  return new Promise<T | undefined>((resolve, reject) => {
    const tx = db.transaction(name, mode);
    const req = work(tx.objectStore(name));
    tx.oncomplete = () => resolve(req ? req.result : undefined);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("the enquiry cache transaction was aborted"));
  });
}

function warn(what: string, err: unknown): undefined {
  console.warn(`[responses] the enquiry cache couldn't ${what}`, err);
  return undefined;
}

/** The site's cache, or none where the web view has no browser databases. */
export function enquiryCache(siteId: string): EnquiryCache | undefined {
  if (typeof indexedDB === "undefined") return undefined;
  return {
    get: (url) => run<CachedEnquiry>(siteId, "readonly", (s) => s.get(url)).catch((err) => warn("read a response", err)),
    put: async (record) => void (await run(siteId, "readwrite", (s) => s.put(record, record.url)).catch((err) => warn("keep a response", err))),
    delete: async (url) => void (await run(siteId, "readwrite", (s) => s.delete(url)).catch((err) => warn("forget a response", err))),
    replaceAll: async (records) =>
      void (await run(siteId, "readwrite", (s) => {
        s.clear();
        for (const record of records) s.put(record, record.url);
      }).catch((err) => warn("keep the responses", err))),
  };
}
