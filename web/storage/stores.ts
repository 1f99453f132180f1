// The open stores: the settings store and one per site, each made on first use
// with what holds right now (user, device owner, server address, model), and
// forgotten by every reload.
import { settings } from "../host";
import { fallbackContext, generateContext } from "../model";
import { Store, type StoreConfig, type StoreSession } from "../store";
import { hooks } from "./hooks";
import { archivePathOf, containerOf, SETTINGS_GRAPH, siteGraph, storeName } from "./names";
import { storeSession, syncPossible } from "./owner";
import { setStorageState, storageState, type SyncStatus } from "./state";
import { settingsSync, siteSync, syncServerAddress, type SyncConfig } from "./syncServer";
import { stopUpdates, updatesPoller } from "./updates";
import { wireStore } from "./wiring";

/** A store as this layer keeps it: its label, status and once-per-instance memory. */
export interface OpenStore {
  store: Store;
  /** "Settings", or the site id. */
  label: string;
  /** Undefined for the settings store. */
  siteId?: string;
  syncing: boolean;
  /** None once the server said the store's database was deleted. */
  status?: SyncStatus;
  gone: boolean;
  once: Set<string>;
  detach: () => void;
  /** Operations running on the store right now; closing waits for them. */
  users: number;
  closing: boolean;
  drained?: () => void;
}

let settingsOpen: Promise<OpenStore> | undefined;
const siteOpen = new Map<string, Promise<OpenStore>>();
const opened = new Set<OpenStore>();
// Closings still running, by site id ("" for settings): a database is opened
// again only once its last store has closed.
const closings = new Map<string, Promise<void>>();
const SETTINGS_KEY = "";

/** The model id remembered for each site's store. */
export const siteModels = new Map<string, string>();
/** Sites being deleted, and sites deleted during this run. */
export const deleting = new Set<string>();
export const deleted = new Set<string>();

export function settingsContext(): Record<string, unknown> {
  return {
    "@base": `${settings().vocabularyOrigin}/vocab/settings/`,
    "@vocab": "#",
    sites: { "@id": "sites", "@type": "@json" },
    installedOntologies: { "@id": "installedOntologies", "@type": "@json" },
  };
}

function baseConfig(graph: string, context: Record<string, unknown>, session: StoreSession | undefined): StoreConfig {
  const name = storeName(graph);
  return {
    graph,
    context,
    session,
    container: containerOf(name),
    legacy: { archivePath: archivePathOf(name) },
    adapter: hooks.adapter,
  };
}

function keep(store: Store, label: string, syncing: boolean, siteId?: string): OpenStore {
  const open: OpenStore = { store, label, siteId, syncing, status: syncing ? "active" : undefined, gone: false, once: new Set(), detach: () => {}, users: 0, closing: false };
  opened.add(open);
  open.detach = wireStore(open);
  recomputeSyncStatus();
  return open;
}

// Stores pull when the account's one updates request says so (see updates.ts).
function toldWhen(sync: SyncConfig, server: string, session: StoreSession, siteId?: string): StoreConfig["sync"] {
  return { ...sync, updates: updatesPoller(server, session.fetch).feed(siteId) };
}

async function makeSettings(): Promise<OpenStore> {
  await closings.get(SETTINGS_KEY);
  const session = storeSession();
  const config = baseConfig(SETTINGS_GRAPH, settingsContext(), session);
  if (session) {
    const server = syncServerAddress();
    config.sync = toldWhen(await settingsSync(server, session.info.webId, session.fetch), server, session);
  }
  return keep(new Store(config), "Settings", session !== undefined);
}

async function makeSite(siteId: string): Promise<OpenStore> {
  await closings.get(siteId);
  const model = siteModels.get(siteId);
  const graph = model ? hooks.modelGraph(model) : undefined;
  if (graph === undefined) {
    console.info(`siteDB(${siteId}): ontology ${model ?? "unknown"} not available, so this site won't sync yet`);
    return keep(new Store(baseConfig(siteGraph(siteId), fallbackContext(model), undefined)), siteId, false, siteId);
  }
  const session = storeSession();
  const config = baseConfig(siteGraph(siteId), generateContext(graph, model!), session);
  if (session) {
    const server = syncServerAddress();
    config.sync = toldWhen(await siteSync(server, session.info.webId, siteId, session.fetch), server, session, siteId);
  }
  return keep(new Store(config), siteId, session !== undefined, siteId);
}

export function openSettings(): Promise<OpenStore> {
  settingsOpen ??= makeSettings();
  return settingsOpen;
}

/** The open settings store, made on first use. */
export async function settingsStore(): Promise<Store> {
  return (await openSettings()).store;
}

export function openSite(siteId: string, modelId?: string): Promise<OpenStore> {
  if (deleting.has(siteId)) return Promise.reject(new Error(`${siteId} is being deleted`));
  if (deleted.has(siteId)) return Promise.reject(new Error(`${siteId} was deleted`));
  if (modelId) siteModels.set(siteId, modelId);
  let open = siteOpen.get(siteId);
  if (!open) siteOpen.set(siteId, (open = makeSite(siteId)));
  return open;
}

/** The open store of a site, made on first use; refused for sites being deleted or deleted in this run. */
export async function siteStore(siteId: string, modelId?: string): Promise<Store> {
  return (await openSite(siteId, modelId)).store;
}

/**
 * Runs `use` on the store that `open` gives, keeping it open until `use` is
 * done: a reload or a close waits for it instead of closing the store under a
 * write. A store already closing is asked for again.
 */
export async function usingStore<T>(open: () => Promise<OpenStore>, use: (store: Store) => Promise<T>): Promise<T> {
  for (;;) {
    const handle = await open();
    if (handle.closing) continue;
    handle.users++;
    try {
      return await use(handle.store);
    } finally {
      if (--handle.users === 0) handle.drained?.();
    }
  }
}

/** Whether `open` is still the store this layer hands out (not replaced by a reload or a close). */
export async function isCurrent(open: OpenStore): Promise<boolean> {
  const now = open.siteId === undefined ? settingsOpen : siteOpen.get(open.siteId);
  return now !== undefined && (await now.catch(() => undefined)) === open;
}

/** The stores open right now (for restarting replication). */
export function openStores(): OpenStore[] {
  return [...opened];
}

function shut(key: string, open: Promise<OpenStore>): Promise<void> {
  const done = closeWhenUnused(open);
  closings.set(key, done);
  void done.finally(() => {
    if (closings.get(key) === done) closings.delete(key);
  });
  return done;
}

async function closeWhenUnused(open: Promise<OpenStore>): Promise<void> {
  let handle: OpenStore;
  try {
    handle = await open;
  } catch {
    return;
  }
  handle.closing = true;
  if (handle.users > 0) await new Promise<void>((resolve) => (handle.drained = resolve));
  handle.detach();
  opened.delete(handle);
  try {
    await handle.store.close();
  } catch (err) {
    console.warn("[storage] close failed", err);
  }
}

export async function closeSiteStore(siteId: string): Promise<void> {
  const open = siteOpen.get(siteId);
  if (!open) return;
  siteOpen.delete(siteId);
  await shut(siteId, open);
  recomputeSyncStatus();
}

export async function closeAllStores(): Promise<void> {
  const all = new Map(siteOpen);
  if (settingsOpen) all.set(SETTINGS_KEY, settingsOpen);
  settingsOpen = undefined;
  siteOpen.clear();
  await Promise.all([...all].map(([key, open]) => shut(key, open)));
  stopUpdates();
  recomputeSyncStatus();
}

/** Over the stores' statuses: offline if any, else stopped if any, else active if any, else idle. */
export function combinedStatus(statuses: Iterable<SyncStatus | undefined>): SyncStatus {
  const all = new Set(statuses);
  return (["offline", "stopped", "active"] as const).find((s) => all.has(s)) ?? "idle";
}

/** The sync status of the application; none while synchronisation is not possible. */
export function recomputeSyncStatus(): void {
  const syncStatus = syncPossible() ? combinedStatus([...opened].map((o) => o.status)) : null;
  if (storageState().syncStatus !== syncStatus) setStorageState({ syncStatus });
}
