// Sites leaving this device: wiped on request, removed when another device
// deleted them (known and vanished sites, the gone handler), and clearing the
// whole device for another account.
import { authFetch } from "../pod";
import type { Doc } from "../store";
import { tellOtherWindows } from "./channel";
import { dropReview } from "./conflicts";
import { hooks } from "./hooks";
import { queueJob } from "./jobs";
import { SETTINGS_GRAPH, siteGraph } from "./names";
import { messageOf, showNotification } from "./notices";
import { deviceOwner, forgetDeviceOwner, isMainWindow, signedInWebId, syncPossible } from "./owner";
import { dropActiveSite, knownEntries, reloadNow, rereadSafely, setActiveSite, stopFollowing, waitForReload } from "./reload";
import { changeSettingsDocument } from "./settingsDocument";
import { setStorageState } from "./state";
import {
  closeAllStores,
  closeSiteStore,
  deleted,
  deleting,
  openStores,
  settingsStore,
  siteModels,
} from "./stores";
import { siteState, syncServerAddress } from "./syncServer";

const KNOWN = "driftmark.knownSites:";
const VANISHED = "driftmark.vanishedSites:";

type Titles = Record<string, string>;

function readTitles(key: string): Titles | undefined {
  const text = localStorage.getItem(key);
  if (text === null) return undefined;
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      return Object.fromEntries(Object.entries(value).filter(([, t]) => typeof t === "string")) as Titles;
    }
  } catch {
    // unreadable counts as empty
  }
  return {};
}

function writeTitles(key: string, titles: Titles): void {
  localStorage.setItem(key, JSON.stringify(titles));
}

function titleOf(entry: { title?: unknown; "@id": string }): string {
  return typeof entry.title === "string" ? entry.title : entry["@id"];
}

/** Forgets a site among the signed-in user's known sites. */
export function forgetKnownSite(siteId: string): void {
  const webId = signedInWebId();
  if (!webId) return;
  const known = readTitles(KNOWN + webId);
  if (!known || !(siteId in known)) return;
  delete known[siteId];
  writeTitles(KNOWN + webId, known);
}

function forgetVanished(webId: string, siteId: string): void {
  const vanished = readTitles(VANISHED + webId) ?? {};
  delete vanished[siteId];
  writeTitles(VANISHED + webId, vanished);
}

/** What a long operation must find unchanged after each wait. */
function snapshot(): string {
  return JSON.stringify([signedInWebId(), syncServerAddress(), deviceOwner()]);
}

/** Marks the site as being deleted and closes its store, telling the other windows. */
export async function beginDeletion(siteId: string): Promise<void> {
  await waitForReload();
  deleting.add(siteId);
  tellOtherWindows({ siteId, deleting: true });
  dropActiveSite(siteId);
  await closeSiteStore(siteId);
}

/** Destroys the site's local database, then marks it deleted for this run. */
export async function destroySiteDatabase(siteId: string): Promise<void> {
  await hooks.destroyDatabase(siteGraph(siteId));
  deleted.add(siteId);
  siteModels.delete(siteId);
  dropReview(siteId);
  tellOtherWindows({ siteId, removed: true });
}

/** Ends a deletion that was begun: done, or failed and the site is back. */
export function endDeletion(siteId: string, outcome: "deleted" | "deleteFailed"): void {
  deleting.delete(siteId);
  tellOtherWindows(outcome === "deleted" ? { siteId, deleted: true } : { siteId, deleteFailed: true });
}

/** Closes the site's store and destroys its local database, telling the other windows. */
export async function wipe(siteId: string): Promise<void> {
  await beginDeletion(siteId);
  try {
    await destroySiteDatabase(siteId);
  } catch (err) {
    endDeletion(siteId, "deleteFailed");
    throw err;
  }
  endDeletion(siteId, "deleted");
}

/** Closes the site's store and destroys its local database. */
export function wipeSiteData(siteId: string): Promise<void> {
  return queueJob(() => wipe(siteId));
}

/** Removes the site's entry from the stored site list, when it is there. */
export function removeSiteEntry(siteId: string): Promise<void> {
  return changeSettingsDocument((config) => {
    const sites = Array.isArray(config?.sites) ? (config.sites as Doc[]) : [];
    if (!config || !sites.some((e) => e["@id"] === siteId)) return undefined;
    return { sites: sites.filter((e) => e["@id"] !== siteId) };
  });
}

let checking = false;

/**
 * Records the site list as last seen and looks into the sites that left it:
 * deleted on the server means deleted on another device, so it goes here too.
 */
export async function vanishedCheck(): Promise<void> {
  const entries = knownEntries();
  const webId = signedInWebId();
  if (!entries || !webId || !syncPossible()) return;
  const listed: Titles = Object.fromEntries(entries.map((e) => [e["@id"], titleOf(e)]));
  const known = readTitles(KNOWN + webId) ?? {};
  const vanished = readTitles(VANISHED + webId) ?? {};
  for (const [id, title] of Object.entries(known)) if (!(id in listed)) vanished[id] = title;
  for (const id of Object.keys(listed)) delete vanished[id];
  writeTitles(VANISHED + webId, vanished);
  writeTitles(KNOWN + webId, listed);
  if (checking) return;
  checking = true;
  try {
    const start = snapshot();
    const server = syncServerAddress();
    const looked = new Set<string>();
    for (;;) {
      const now = readTitles(VANISHED + webId) ?? {};
      const siteId = Object.keys(now).find((id) => !looked.has(id));
      if (siteId === undefined || snapshot() !== start) return;
      looked.add(siteId);
      const title = now[siteId];
      let state: Awaited<ReturnType<typeof siteState>>;
      try {
        state = await siteState(server, authFetch, siteId);
      } catch {
        console.warn(`vanished site ${siteId}: sync server unreachable, checking later`);
        continue;
      }
      if (snapshot() !== start) return;
      if (state === "live") {
        forgetVanished(webId, siteId);
        showNotification(`“${title}” is no longer in your site list; its data is still on this device and the sync server.`);
      } else if (state === "none") {
        forgetVanished(webId, siteId);
      } else {
        await queueJob(async () => {
          if (!(siteId in (readTitles(VANISHED + webId) ?? {})) || snapshot() !== start) return;
          await wipe(siteId);
          forgetVanished(webId, siteId);
          showNotification(`“${title}” was deleted on another device, so it's been removed here too.`);
        }).catch((err) => console.warn(`couldn't remove vanished site ${siteId}; trying again later`, err));
      }
    }
  } finally {
    checking = false;
  }
}

const goneRunning = new Set<string>();

/** A site store's replication answered 410: remove the site once the server confirms it was deleted. */
export async function goneSite(siteId: string): Promise<void> {
  if (goneRunning.has(siteId)) return;
  goneRunning.add(siteId);
  try {
    const listed = knownEntries()?.find((e) => e["@id"] === siteId);
    const title = listed ? titleOf(listed) : siteId;
    const webId = signedInWebId();
    const notified = `“${title}” was deleted on another device.`;
    if (!webId || readTitles(KNOWN + webId) === undefined) {
      showNotification(notified);
      return;
    }
    const start = snapshot();
    let state: string;
    try {
      state = await siteState(syncServerAddress(), authFetch, siteId);
    } catch {
      state = "unknown";
    }
    if (state !== "deleted") {
      showNotification(notified);
      return;
    }
    await queueJob(async () => {
      if (snapshot() !== start) return;
      await waitForReload();
      const entry = knownEntries()?.find((e) => e["@id"] === siteId);
      const stored = entry ? titleOf(entry) : title;
      await wipe(siteId);
      await removeSiteEntry(siteId);
      forgetKnownSite(siteId);
      await rereadSafely();
      showNotification(`“${stored}” was deleted on another device, so it's been removed here too.`);
    }).catch((err) => console.warn(`couldn't remove deleted site ${siteId}`, err));
  } finally {
    goneRunning.delete(siteId);
  }
}

/** What a `cleared` message from another window makes this one forget. */
export function forgetForClear(): void {
  deleted.clear();
  siteModels.clear();
  setStorageState({ conflicts: [] });
}

export const CLEAR_REFUSED =
  "This device's data can only be cleared from the main window, signed in, while it holds another account's data.";

/** Destroys every local store of this device, so that another account can sync here. */
export async function clearDeviceData(): Promise<void> {
  const webId = signedInWebId();
  const owner = deviceOwner();
  if (!isMainWindow() || !webId || owner === null || owner === webId) throw new Error(CLEAR_REFUSED);
  await queueJob(async () => {
    await waitForReload();
    const ids = new Set(openStores().flatMap((o) => (o.siteId !== undefined ? [o.siteId] : [])));
    try {
      const config = await (await settingsStore()).get("config");
      for (const e of Array.isArray(config?.sites) ? (config.sites as Doc[]) : []) {
        if (typeof e["@id"] === "string") ids.add(e["@id"]);
      }
    } catch (err) {
      console.warn("[storage] reading the site list before clearing failed", err);
    }
    stopFollowing();
    await setActiveSite(null);
    setStorageState({ config: null, conflicts: [] });
    await closeAllStores();

    const notes: string[] = [];
    const graphs = new Set([...ids].map(siteGraph));
    try {
      for (const name of await hooks.listLocalDatabases()) {
        if (name.startsWith("driftmark/") && name !== SETTINGS_GRAPH) graphs.add(name);
      }
    } catch (err) {
      notes.push(`the list of this device's databases (${messageOf(err)})`);
    }
    for (const graph of graphs) {
      try {
        await hooks.destroyDatabase(graph);
      } catch (err) {
        notes.push(`${graph} (${messageOf(err)})`);
      }
    }
    if (notes.length === 0) {
      try {
        await hooks.destroyDatabase(SETTINGS_GRAPH);
      } catch (err) {
        notes.push(`${SETTINGS_GRAPH} (${messageOf(err)})`);
      }
    }
    if (notes.length > 0) {
      await reloadNow();
      throw new Error(`Couldn't clear ${notes.join(", ")}. Try again.`);
    }
    forgetDeviceOwner();
    for (const key of Object.keys(localStorage)) {
      if (key.startsWith(KNOWN) || key.startsWith(VANISHED)) localStorage.removeItem(key);
    }
    deleted.clear();
    siteModels.clear();
    setStorageState({ otherAccount: null });
    await reloadNow();
    tellOtherWindows({ cleared: true });
  });
}
