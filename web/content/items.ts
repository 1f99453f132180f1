// Writes to a site's documents.
import { refreshSite, siteStore, statusOf, waitUntilReady } from "../storage";
import type { Doc } from "../store";

const ATTEMPTS = 3;

/**
 * Merges `members` over the stored document (a member given as null becomes
 * null), retrying when another write got in between; a missing document fails.
 */
export async function updateItem(siteId: string, itemId: string, members: Doc): Promise<Doc> {
  await waitUntilReady();
  const store = await siteStore(siteId);
  for (let attempt = 1; ; attempt++) {
    const current = await store.get(itemId);
    if (!current) throw new Error(`${itemId} isn't in ${siteId}`);
    try {
      const stored = await store.put(itemId, { ...members, _rev: current._rev });
      await refreshSite(siteId);
      return stored;
    } catch (err) {
      if (statusOf(err) !== 409 || attempt === ATTEMPTS) throw err;
    }
  }
}
