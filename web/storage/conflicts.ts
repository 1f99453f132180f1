// Conflicting edits: settled at once where the three-way merge can, kept for
// the user's review where it cannot.
import type { ConflictPlan, Doc } from "../store";
import { refreshSite, tellOtherWindows } from "./channel";
import { queueKeyed } from "./jobs";
import { mergeSettings, sitePlan, type SitePlan } from "./merge";
import { statusOf } from "./notices";
import { knownEntries, rereadSiteList, waitForReload, withSiteStore } from "./reload";
import { setStorageState, storageState } from "./state";
import { deleting, isCurrent, type OpenStore } from "./stores";

export const CHANGED_AGAIN = "This changed again while you were looking; review it again.";

export function dropReview(siteId: string, id?: string): void {
  const conflicts = storageState().conflicts.filter((c) => c.siteId !== siteId || (id !== undefined && c.id !== id));
  if (conflicts.length !== storageState().conflicts.length) setStorageState({ conflicts });
}

function addReview(siteId: string, id: string): void {
  const { conflicts } = storageState();
  if (conflicts.some((c) => c.siteId === siteId && c.id === id)) return;
  const title = knownEntries()?.find((e) => e["@id"] === siteId)?.title;
  const label = typeof title === "string" && title !== "" ? title : siteId;
  setStorageState({ conflicts: [...conflicts, { siteId, label, id }] });
}

async function resolveIgnoringRace(open: OpenStore, id: string, merged: Doc, read: ConflictPlan): Promise<void> {
  try {
    await open.store.resolve(id, merged, read);
  } catch (err) {
    // Someone else settled it first (another window, or a newer leaf that brings its own event).
    if (statusOf(err) !== 409) throw err;
  }
}

async function settleSettings(open: OpenStore, id: string): Promise<void> {
  const read = await open.store.conflicts(id);
  if (!read) return;
  await resolveIgnoringRace(open, id, mergeSettings(read), read);
  await rereadSiteList();
  tellOtherWindows({});
}

async function settleSite(open: OpenStore, siteId: string, id: string): Promise<void> {
  if (deleting.has(siteId)) return;
  const read = await open.store.conflicts(id);
  if (!read) {
    dropReview(siteId, id);
    return;
  }
  const plan = sitePlan(read);
  if (plan.clashes.length > 0) {
    addReview(siteId, id);
    return;
  }
  await resolveIgnoringRace(open, id, plan.merged, read);
  dropReview(siteId, id);
  await refreshSite(siteId, { id });
}

/** A `conflicted` event: one job per store and document. */
export function onConflicted(open: OpenStore, id: string): void {
  const key = open.siteId === undefined ? `settings:${id}` : `${open.siteId}:${id}`;
  queueKeyed(key, async () => {
    await waitForReload();
    if (!(await isCurrent(open))) return;
    if (open.siteId === undefined) await settleSettings(open, id);
    else await settleSite(open, open.siteId, id);
  });
}

/** The plan for reviewing a site document's conflict, with what it was read from; none when settled. */
export async function conflictPlan(siteId: string, id: string): Promise<{ plan: SitePlan; based: ConflictPlan } | undefined> {
  const read = await withSiteStore(siteId, (store) => store.conflicts(id));
  if (!read) {
    dropReview(siteId, id);
    return undefined;
  }
  return { plan: sitePlan(read), based: read };
}

/** Writes the reviewed merge. */
export async function resolveReviewedConflict(siteId: string, id: string, merged: Doc, based: ConflictPlan): Promise<void> {
  try {
    await withSiteStore(siteId, (store) => store.resolve(id, merged, based));
  } catch (err) {
    if (statusOf(err) === 409) throw new Error(CHANGED_AGAIN);
    throw err;
  }
  dropReview(siteId, id);
  await refreshSite(siteId, { id });
}
