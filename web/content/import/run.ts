// Writing an import plan into a site: each document merged into the stored
// one of its id (members the file lacks keep their values) or created, then
// the settings merged into the site document.

import { messageOf, refreshSite, retryOnConflict, withSiteStore } from "../../storage";
import type { Doc, Store } from "../../store";
import { longKeyMigration } from "../folding";
import type { ImportPlan } from "./plan";

export interface Imported {
  /** Documents written, replaced ones included. */
  written: number;
  /** Of those, the ones merged into a stored document. */
  replaced: number;
  settings: boolean;
}

export type ImportResult = Imported | { error: string };

export const noSiteDocument = (siteId: string) => `${siteId} has no site document to take the settings`;

/**
 * Merges `doc` into the stored document of its id, or creates it when there
 * is none (else fails with `missing`); another write in between starts another
 * attempt. Gives whether it merged.
 */
async function write(store: Store, doc: Doc, missing?: string): Promise<boolean> {
  const id = String(doc["@id"]);
  return retryOnConflict(async () => {
    const current = await store.get(id);
    if (current) {
      await store.put(id, { ...longKeyMigration(current), ...doc, _rev: current._rev });
      return true;
    }
    if (missing !== undefined) throw new Error(missing);
    await store.post(doc);
    return false;
  });
}

/**
 * Writes the plan into the site: replacements, then new documents, then the
 * settings (which never make a site document). The first failure stops the
 * import and is given back as its text; what was written before it stays, and
 * the site is refreshed either way.
 */
export async function runImport(siteId: string, plan: ImportPlan): Promise<ImportResult> {
  const done: Imported = { written: 0, replaced: 0, settings: false };
  let failure: string | undefined;
  try {
    await withSiteStore(siteId, async (store) => {
      for (const doc of [...plan.replace.map((r) => r.doc), ...plan.create]) {
        if (await write(store, doc)) done.replaced++;
        done.written++;
      }
      if (plan.settings) {
        await write(store, { ...plan.settings, "@id": siteId, "@type": "Config" }, noSiteDocument(siteId));
        done.settings = true;
      }
    });
  } catch (err) {
    failure = messageOf(err);
  }
  if (done.written > 0 || done.settings) {
    try {
      await refreshSite(siteId);
    } catch (err) {
      failure ??= messageOf(err);
    }
  }
  return failure === undefined ? done : { error: failure };
}

/** The notification of a finished import. */
export function importedText(done: Imported): { title: string; description?: string } {
  const title = `Imported ${done.written} ${done.written === 1 ? "item" : "items"}`;
  const parts = [...(done.replaced > 0 ? [`${done.replaced} replaced`] : []), ...(done.settings ? ["settings updated"] : [])];
  return parts.length > 0 ? { title, description: parts.join(" · ") } : { title };
}
