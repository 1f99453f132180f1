// Local databases in memory for integration tests that run in Node: PouchDB's
// IndexedDB adapter fails its first transaction under fake-indexeddb (its Blob
// probe cannot be cloned there), so Node stands in with the memory adapter,
// which keeps a database's documents across close and reopen as IndexedDB does.
import MemoryAdapter from "pouchdb-adapter-memory";
import { Store } from "../../store";
import { PouchDB } from "../../store/database";

PouchDB.plugin(MemoryAdapter);

/**
 * Whether the memory database of that name holds any document (opening an absent one makes it empty).
 * Left open: memory databases of one name share one store underneath, so closing this one would close
 * it under a site store still using it, whose pending reads and writes would then never settle.
 */
export async function holdsDocuments(name: string): Promise<boolean> {
  const db = new PouchDB(name, { adapter: "memory" });
  return (await db.info()).doc_count > 0;
}

/** Destroys the memory database of that name, as store management destroys a site's. */
export function destroyMemoryDatabase(graph: string): Promise<void> {
  return new Store({ graph, context: {}, container: "", adapter: "memory" }).clear();
}
