// Reading and writing a site's documents. Reads fold full-IRI keys into short
// names; every write refreshes the site when it is the active one.
import { refreshSite, retryOnConflict, showNotification, messageOf, withSiteStore } from "../storage";
import type { Doc } from "../store";
import { foldFullIriKeys, longKeyMigration } from "./folding";

const missing = (siteId: string, itemId: string) => new Error(`${itemId} isn't in ${siteId}`);

/** Every document of the site, the site document included, in the store's id order. */
export async function listItems(siteId: string): Promise<Doc[]> {
  return (await withSiteStore(siteId, (store) => store.getAll())).map(foldFullIriKeys);
}

/** One document, or none for a missing or internal id. */
export async function readItem(siteId: string, itemId: string): Promise<Doc | undefined> {
  const doc = await withSiteStore(siteId, (store) => store.get(itemId));
  return doc && foldFullIriKeys(doc);
}

/** Writes a new document as given; an id that exists fails with the store's conflict. */
export async function createItem(siteId: string, doc: Doc): Promise<Doc> {
  const stored = foldFullIriKeys(await withSiteStore(siteId, (store) => store.post(doc)));
  await refreshSite(siteId, { id: String(stored["@id"]), doc: stored });
  return stored;
}

/**
 * Merges `members` over the stored document (a member given as null becomes
 * null, full-IRI keys move to their short names), retrying when another write
 * got in between; a missing document fails at once.
 */
export async function updateItem(siteId: string, itemId: string, members: Doc): Promise<Doc> {
  const stored = await withSiteStore(siteId, (store) =>
    retryOnConflict(async () => {
      const current = await store.get(itemId);
      if (!current) throw missing(siteId, itemId);
      return foldFullIriKeys(await store.put(itemId, { ...longKeyMigration(current), ...members, _rev: current._rev }));
    }),
  );
  await refreshSite(siteId, { id: itemId, doc: stored });
  return stored;
}

export async function deleteItem(siteId: string, itemId: string): Promise<void> {
  await withSiteStore(siteId, (store) => store.delete(itemId));
  await refreshSite(siteId, { id: itemId, doc: null });
}

/** Flags or unflags an item as a draft, writing only when the flag differs; a failure is shown. */
export async function setDraft(siteId: string, itemId: string, draft: boolean): Promise<void> {
  try {
    const current = await readItem(siteId, itemId);
    if (!current) throw missing(siteId, itemId);
    if ((current.draft === true) !== draft) await updateItem(siteId, itemId, { draft });
  } catch (err) {
    showNotification("Couldn't change draft", { description: messageOf(err), destructive: true });
  }
}
