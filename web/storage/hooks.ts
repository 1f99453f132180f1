// What store management calls of the layers built on top of it: the content
// layer's site list and item listing, and the model registry's graphs. The
// shell wires them at start-up (those layers depend on this one, not back).
import { Store, type Doc } from "../store";

/** A site list entry as stored: `{"@id", title, ontology, ontologyUrl?}`. */
export interface SiteEntry {
  "@id": string;
  title?: unknown;
  ontology?: string;
  ontologyUrl?: string;
}

export interface SiteList {
  /** The settings document with hydrated `sites`, or none. */
  config: Doc | null;
  /** The entries as stored. */
  entries: SiteEntry[];
}

export interface StorageHooks {
  readSiteList(): Promise<SiteList>;
  listItems(siteId: string): Promise<Doc[]>;
  /** One document as listing gives it, or none; without it the active site is listed again for every change. */
  readItem?(siteId: string, itemId: string): Promise<Doc | undefined>;
  /** The graph of a registered model, or undefined while it is not loaded. */
  modelGraph(modelId: string): unknown;
  /** Names of this device's local databases (without the adapter's prefix). */
  listLocalDatabases(): Promise<string[]>;
  /** Destroys a local database that no open store holds. */
  destroyDatabase(graph: string): Promise<void>;
  /** The databases' storage adapter: "idb" in the web view. */
  adapter: string;
}

const IDB_PREFIX = "_pouch_";

async function indexedDbNames(): Promise<string[]> {
  const all = await indexedDB.databases();
  return all.flatMap((d) => (d.name?.startsWith(IDB_PREFIX) ? [d.name.slice(IDB_PREFIX.length)] : []));
}

export const hooks: StorageHooks = {
  readSiteList: async () => ({ config: null, entries: [] }),
  listItems: async () => [],
  modelGraph: () => undefined,
  listLocalDatabases: indexedDbNames,
  destroyDatabase: (graph) => new Store({ graph, context: {}, container: "", adapter: hooks.adapter }).clear(),
  adapter: "idb",
};

export function configureStorage(given: Partial<StorageHooks>): void {
  Object.assign(hooks, given);
}
