// Closing and reopening every store, the ready flag content operations wait
// for, the site list as last read, and the active site with its change feed.
import type { Changes } from "pouchdb-core";
import { fromDbId, isInternal, toDbId, type Doc } from "../store";
import { authState } from "../pod";
import { hooks, type SiteEntry } from "./hooks";
import { queueJob } from "./jobs";
import { vanishedCheck } from "./sites";
import { setStorageState, storageState } from "./state";
import { closeAllStores, deleted, deleting, openSettings, openSite, settingsStore, siteStore, usingStore } from "./stores";
import type { Store } from "../store";

let generation = 0;
let closing: Promise<void> | undefined;
let ready = false;
let releaseReady: () => void = () => {};
let readyPromise = new Promise<void>((resolve) => (releaseReady = resolve));
let startFailed = false;
let rawEntries: SiteEntry[] | undefined;

let settingsFeed: Changes | undefined;
let activeFeed: Changes | undefined;
let activeId: string | null = null;
// Changes to single documents of the active site, applied one after another.
let patching: Promise<void> = Promise.resolve();
let reads = 0;

export function setStartFailed(): void {
  startFailed = true;
}

export function hasStartFailed(): boolean {
  return startFailed;
}

/** Resolves when no close-and-reopen is running. */
export async function waitForReload(): Promise<void> {
  while (closing) await closing;
}

/** Runs `use` on the site's store once the stores are ready; a reload closes it only after `use` is done. */
export function withSiteStore<T>(siteId: string, use: (store: Store) => Promise<T>, modelId?: string): Promise<T> {
  return usingStore(async () => {
    await waitUntilReady();
    return openSite(siteId, modelId);
  }, use);
}

/** The same for the settings store, once no reload is closing the stores. */
export function withSettingsStore<T>(use: (store: Store) => Promise<T>): Promise<T> {
  return usingStore(async () => {
    await waitForReload();
    return openSettings();
  }, use);
}

/** Resolves when the settings store is ready. */
export function waitUntilReady(): Promise<void> {
  return readyPromise;
}

export function storesReady(): boolean {
  return ready;
}

/** The site list entries as last read, or undefined while unknown. */
export function knownEntries(): SiteEntry[] | undefined {
  return rawEntries;
}

/** The current reload's number: a long operation that saw another number was overtaken. */
export function reloadGeneration(): number {
  return generation;
}

function unready(): void {
  if (!ready) return;
  ready = false;
  readyPromise = new Promise<void>((resolve) => (releaseReady = resolve));
}

/** Stops following the settings store and the active site and forgets what was read. */
export function stopFollowing(): void {
  settingsFeed?.cancel();
  settingsFeed = undefined;
  activeFeed?.cancel();
  activeFeed = undefined;
  unready();
  rawEntries = undefined;
  reads++; // a read still running came from the stores being closed
  setStorageState({ settingsReady: false });
}

/** Reads the site list into the application state (and runs the vanished-site check). */
export async function rereadSiteList(): Promise<void> {
  const mine = ++reads;
  const { config, entries } = await hooks.readSiteList();
  // A read that started later has newer news.
  if (mine !== reads) return;
  rawEntries = entries;
  setStorageState({ config });
  void vanishedCheck().catch((err) => console.warn("[storage] vanished-site check failed", err));
}

/** The same, for callers that go on whatever happens: a failure is logged. */
export async function rereadSafely(): Promise<void> {
  try {
    await rereadSiteList();
  } catch (err) {
    console.warn("[storage] reading the site list failed", err);
  }
}

function rereadQuietly(): void {
  void rereadSafely();
}

async function followSettings(): Promise<void> {
  const store = await settingsStore();
  settingsFeed?.cancel();
  settingsFeed = store.changes({ since: "now", live: true }).on("change", rereadQuietly);
  settingsFeed.on("error", (err: unknown) => console.warn("[storage] following the settings store failed", err));
}

/** The close-and-reopen itself, for jobs already on the queue. */
export async function reloadNow(): Promise<void> {
  const mine = ++generation;
  let done!: () => void;
  closing = new Promise<void>((resolve) => (done = resolve));
  try {
    stopFollowing();
    startFailed = false;
    await closeAllStores();
  } finally {
    closing = undefined;
    done();
  }
  await rereadSafely();
  await followSettings();
  if (authState().authResolved) {
    await (await settingsStore()).ready();
    if (mine !== generation) return;
    ready = true;
    releaseReady();
    await rereadSafely();
    setStorageState({ settingsReady: true });
  }
  if (activeId !== null && mine === generation) await followActive(activeId);
}

/** Queued close-and-reopen of every store. */
export function reloadAllStores(): Promise<void> {
  return queueJob(reloadNow);
}

async function loadActive(siteId: string): Promise<void> {
  let docs: Awaited<ReturnType<typeof hooks.listItems>> = [];
  try {
    docs = await hooks.listItems(siteId);
  } catch (err) {
    console.warn("[storage] listInSite failed", err);
  }
  if (activeId === siteId) setStorageState({ activeSite: { id: siteId, docs } });
}

/** One document written to a site: as stored now (folded), none once removed, or to be read. */
export interface Written {
  id: string;
  doc?: Doc | null;
  /** A revision that, when held already, leaves nothing to do. */
  rev?: string;
}

/** Brings one document of the active site's copy up to date, without listing the site again. */
async function patchActive(siteId: string, written: Written): Promise<void> {
  const before = storageState().activeSite;
  if (written.rev !== undefined && before?.id === siteId && before.docs.some((d) => d["@id"] === written.id && d._rev === written.rev)) return;
  let doc = written.doc;
  if (doc === undefined) {
    if (!hooks.readItem) return loadActive(siteId);
    doc = await hooks.readItem(siteId, written.id).then(
      (d) => d ?? null,
      (err: unknown) => {
        console.warn("[storage] reading a changed document failed", err);
        return undefined;
      },
    );
  }
  const held = storageState().activeSite;
  if (activeId !== siteId) return;
  if (doc === undefined || held?.id !== siteId) return loadActive(siteId);
  const key = toDbId(written.id);
  const docs = held.docs.filter((d) => d["@id"] !== written.id);
  if (doc) {
    const at = docs.findIndex((d) => toDbId(String(d["@id"])) > key);
    docs.splice(at === -1 ? docs.length : at, 0, doc);
  }
  setStorageState({ activeSite: { id: siteId, docs } });
}

function queuePatch(siteId: string, written: Written): Promise<void> {
  // One failed step must not stop the ones after it.
  patching = patching.then(() => patchActive(siteId, written)).catch((err: unknown) => console.warn("[storage] updating the open site failed", err));
  return patching;
}

/** The "@id" of a changed document, or none for the store's own records. */
function changedId(change: { id: string }): string | undefined {
  return isInternal(change.id) ? undefined : fromDbId(change.id);
}

async function followActive(siteId: string): Promise<void> {
  await loadActive(siteId);
  if (!ready || activeId !== siteId || deleting.has(siteId) || deleted.has(siteId)) return;
  const store = await siteStore(siteId);
  if (activeId !== siteId) return;
  activeFeed?.cancel();
  activeFeed = store.changes({ since: "now", live: true }).on("change", (change) => {
    const itemId = changedId(change);
    if (itemId === undefined) return;
    // A write made here is applied by its own refresh, which this lets go first.
    setTimeout(() => void queuePatch(siteId, { id: itemId, rev: change.changes[0]?.rev }), 0);
    // Only the site document goes into the site list.
    if (itemId === siteId) rereadQuietly();
  });
  activeFeed.on("error", (err: unknown) => console.warn("[storage] following the active site failed", err));
}

/** Makes `siteId` the active site (or none), loading its documents and following its changes. */
export async function setActiveSite(siteId: string | null): Promise<void> {
  activeFeed?.cancel();
  activeFeed = undefined;
  activeId = siteId;
  if (siteId === null) {
    setStorageState({ activeSite: null });
    return;
  }
  if (!ready) {
    if (storageState().activeSite?.id !== siteId) setStorageState({ activeSite: null });
    return;
  }
  await followActive(siteId);
}

export function activeSiteId(): string | null {
  return activeId;
}

/** Forgets the active site when it is `siteId` (its store is closing). */
export function dropActiveSite(siteId: string): void {
  if (activeId !== siteId) return;
  activeFeed?.cancel();
  activeFeed = undefined;
  activeId = null;
  setStorageState({ activeSite: null });
}

/**
 * Reloads the active site's documents when it is `siteId` (only the written
 * one when given); says whether it was.
 */
export async function reloadActiveSite(siteId: string, written?: Written): Promise<boolean> {
  if (activeId !== siteId) return false;
  if (written === undefined) await loadActive(siteId);
  else await queuePatch(siteId, written);
  return true;
}
