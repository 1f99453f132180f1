// Writes to a site's documents.
import { refreshSite, retryOnConflict, siteStore, waitUntilReady } from "../storage";
import type { Doc } from "../store";

/**
 * Merges `members` over the stored document (a member given as null becomes
 * null), retrying when another write got in between; a missing document fails.
 */
export async function updateItem(siteId: string, itemId: string, members: Doc): Promise<Doc> {
  await waitUntilReady();
  const store = await siteStore(siteId);
  const stored = await retryOnConflict(async () => {
    const current = await store.get(itemId);
    if (!current) throw new Error(`${itemId} isn't in ${siteId}`);
    return store.put(itemId, { ...members, _rev: current._rev });
  });
  await refreshSite(siteId);
  return stored;
}
