// Deleting a site: from the pod and the sync server first, and from this
// device only once nothing is left elsewhere, so a failure can be tried again.
import { authFetch, deleteContainerTree, podStorageRoot } from "../pod";
import {
  beginDeletion,
  deleteSiteOnServer,
  destroySiteDatabase,
  deviceOwner,
  endDeletion,
  forgetKnownSite,
  messageOf,
  queueJob,
  removeSiteEntry,
  rereadSiteList,
  signedInWebId,
  syncServerAddress,
} from "../storage";
import { SITE_ID } from "./ids";

export const SIGN_IN_TO_DELETE = "Sign in to delete a site, so it's removed from your pod and your other devices too.";

export interface DeleteResult {
  localOnly: boolean;
  /** Whether the sync server's copy was deleted too. */
  syncServer: boolean;
}

/** A deletion that failed; `notes` names what is left. */
export class DeleteSiteError extends Error {
  constructor(
    message: string,
    readonly notes: string[] = [],
  ) {
    super(message);
    this.name = "DeleteSiteError";
  }
}

/** Who deletes: nobody on a device never synced (this device only), or the device's owner. */
function deleter(): { localOnly: true } | { localOnly: false; webId: string } {
  const webId = signedInWebId();
  const owner = deviceOwner();
  if (!webId) {
    if (owner === null) return { localOnly: true };
    throw new DeleteSiteError(SIGN_IN_TO_DELETE);
  }
  if (owner !== null && owner !== webId) {
    throw new DeleteSiteError(`This device holds another account's data (${owner}). Sign in as ${owner} to delete its sites.`);
  }
  return { localOnly: false, webId };
}

/** Deletes the site's data from the pod, then from the sync server; gives what couldn't be deleted. */
async function deleteElsewhere(siteId: string, webId: string): Promise<string[]> {
  const root = await podStorageRoot(webId, { strict: true });
  const notes: string[] = [];
  for (const path of [
    `driftmark-data/${siteId}/`,
    `driftmark-sites/${siteId}/`,
    `driftmark-inbox/${siteId}/`,
    `driftmark-media/${siteId}/`,
    `driftmark-archive/${siteId}-0.2.nq`,
  ]) {
    notes.push(...(await deleteContainerTree(root + path, authFetch)));
  }
  const legacy = `${new URL(webId).origin}/driftmark/${siteId}`;
  try {
    if ((await authFetch(legacy, { method: "HEAD" })).ok) notes.push(...(await deleteContainerTree(legacy, authFetch)));
  } catch (err) {
    notes.push(`${legacy} (${messageOf(err)})`);
  }
  if (notes.length > 0) return notes;
  try {
    await deleteSiteOnServer(syncServerAddress(), authFetch, siteId);
  } catch (err) {
    notes.push(`sync server (${messageOf(err)})`);
  }
  return notes;
}

/** Deletes the site everywhere it is kept, or only here on a device that never synced. */
export function deleteSite(siteId: string): Promise<DeleteResult> {
  return queueJob(async () => {
    if (!SITE_ID.test(siteId)) throw new DeleteSiteError(`Refusing to delete a site with the id "${siteId}"`);
    const who = deleter();
    await beginDeletion(siteId);
    let destroyed = false;
    try {
      if (!who.localOnly) {
        const notes = await deleteElsewhere(siteId, who.webId);
        if (notes.length > 0) {
          const n = notes.length;
          throw new DeleteSiteError(
            `Couldn't delete ${n} ${n === 1 ? "item" : "items"}, so nothing was removed from this device. Try again to finish.`,
            notes,
          );
        }
      }
      await destroySiteDatabase(siteId);
      destroyed = true;
      await removeSiteEntry(siteId);
      forgetKnownSite(siteId);
      await rereadSiteList().catch((err) => console.warn("[content] reading the site list failed", err));
      endDeletion(siteId, "deleted");
      return { localOnly: who.localOnly, syncServer: !who.localOnly };
    } catch (err) {
      endDeletion(siteId, "deleteFailed");
      if (!destroyed || err instanceof DeleteSiteError) throw err;
      const where = who.localOnly ? "this device" : "your pod and this device";
      throw new DeleteSiteError(`Deleted from ${where}, but couldn't remove it from your site list (${messageOf(err)}). Try again to finish.`);
    }
  });
}
