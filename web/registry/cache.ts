// The models this device has read, kept across runs in their own browser
// database; entries are never removed. A failing cache is never an error:
// it only means reading the file again.
import { openDatabase } from "../lib";
import { highest, isVersion, type ModelRecord } from "./record";

const DATABASE = "driftmark-ontologies";
const STORE = "packages";

type Entry = ModelRecord & { key: string };

let opening: Promise<IDBDatabase> | undefined;

function open(): Promise<IDBDatabase> {
  // Another window deleting or upgrading the database closes this connection: open again next time.
  opening ??= openDatabase(DATABASE, {
    version: 1,
    upgrade: (db) => {
      if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: "key" });
    },
    onClosed: () => (opening = undefined),
  });
  opening.catch(() => (opening = undefined));
  return opening;
}

async function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await open();
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const req = work(tx.objectStore(STORE));
    tx.oncomplete = () => resolve(req.result);
    tx.onerror = () => reject(tx.error ?? req.error);
    tx.onabort = () => reject(tx.error ?? new Error("the model cache transaction was aborted"));
  });
}

function warn(what: string, err: unknown): undefined {
  console.warn(`[ontologies] the model cache couldn't ${what}`, err);
  return undefined;
}

function asRecord({ key, ...record }: Entry): ModelRecord {
  void key;
  return record;
}

export async function cachePut(record: ModelRecord): Promise<void> {
  const entry: Entry = { ...record, key: `${record.id}/${record.version}` };
  await run("readwrite", (s) => s.put(entry)).catch((err) => warn("keep a model", err));
}

export async function cacheGet(id: string, version: string): Promise<ModelRecord | undefined> {
  try {
    const entry = (await run("readonly", (s) => s.get(`${id}/${version}`))) as Entry | undefined;
    return entry ? asRecord(entry) : undefined;
  } catch (err) {
    return warn("read a model", err);
  }
}

/** The cached record of the model's highest version. */
export async function cacheNewest(id: string): Promise<ModelRecord | undefined> {
  try {
    // Keys are "{id}/{version}" and model ids hold no "/".
    const range = IDBKeyRange.bound(`${id}/`, `${id}/\uffff`);
    const entries = (await run("readonly", (s) => s.getAll(range))) as Entry[];
    const best = highest(entries.filter((e) => e.id === id && isVersion(e.version)));
    return best ? asRecord(best) : undefined;
  } catch (err) {
    return warn("read a model", err);
  }
}

