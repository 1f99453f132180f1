// Ids: a site's, made once from its title, and a new item's.
import { authFetch } from "../pod";
import { claimSite, deleted, deleting, syncPossible, syncServerAddress } from "../storage";
import { storedEntries } from "./siteList";

/** What a site id looks like; site deletion refuses anything else. */
export const SITE_ID = /^[A-Za-z0-9][A-Za-z0-9_-]*$/;

async function takenIds(): Promise<Set<string>> {
  return new Set([...(await storedEntries()).map((e) => e["@id"]), ...deleting, ...deleted]);
}

/**
 * The bare slug when the sync server grants it to this user now, else the
 * slug with six hex digits (or those alone for an empty slug).
 */
export async function uniqueSiteId(slug: string): Promise<string> {
  if (slug !== "" && syncPossible() && !(await takenIds()).has(slug)) {
    try {
      if ((await claimSite(syncServerAddress(), authFetch, slug)) === "created") return slug;
    } catch (err) {
      console.info(`uniqueSiteId: the sync server didn't grant ${slug}`, err);
    }
  }
  const six = crypto.randomUUID().slice(0, 6);
  return slug === "" ? six : `${slug}-${six}`;
}

/** A new item's id: a random UUID, lower-case, without prefix. */
export function newItemId(): string {
  return crypto.randomUUID();
}
