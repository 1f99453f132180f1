// The windows of the application share the local databases and keep one
// another current over one broadcast channel.
import { queueJob } from "./jobs";
import { isMainWindow } from "./owner";
import { reloadActiveSite, reloadNow, rereadSiteList, storesReady, type Written } from "./reload";
import { forgetForClear } from "./sites";
import { closeSiteStore, deleted, deleting, siteStore } from "./stores";

export const CHANNEL = "driftmark-db";

export type CrossWindowMessage =
  | { siteId: string; deleting?: true; removed?: true; deleted?: true; deleteFailed?: true }
  | { cleared: true }
  | Record<string, never>;

let channel: BroadcastChannel | undefined;

export function tellOtherWindows(message: CrossWindowMessage): void {
  try {
    channel?.postMessage(message);
  } catch (err) {
    console.warn("[storage] cross-window nudge failed", err);
  }
}

async function receive(data: unknown): Promise<void> {
  if (typeof data !== "object" || data === null) return;
  const m = data as Record<string, unknown>;
  if (m.cleared === true) {
    forgetForClear();
    await queueJob(reloadNow);
    return;
  }
  if (typeof m.siteId !== "string") {
    await rereadSiteList();
    return;
  }
  const siteId = m.siteId;
  if (m.removed === true) {
    deleted.add(siteId);
    await closeSiteStore(siteId);
  } else if (m.deleting === true) {
    deleting.add(siteId);
    await closeSiteStore(siteId);
  } else if (m.deleted === true || m.deleteFailed === true) {
    deleting.delete(siteId);
  } else {
    await reloadActiveSite(siteId);
    await rereadSiteList();
    if (isMainWindow() && storesReady() && !deleting.has(siteId) && !deleted.has(siteId)) {
      try {
        await (await siteStore(siteId)).idle();
      } catch {
        // the next change mirrors it anyway
      }
    }
    return;
  }
  await rereadSiteList();
}

/** Listens to the other windows; gives the function that stops listening. */
export function openChannel(): () => void {
  const mine = new BroadcastChannel(CHANNEL);
  mine.onmessage = (e: MessageEvent) => {
    receive(e.data).catch((err) => console.warn("[storage] cross-window nudge failed", err));
  };
  channel = mine;
  return () => {
    mine.close();
    if (channel === mine) channel = undefined;
  };
}

/**
 * After a write to a site (to one document when given): when it is the
 * active site, reload what was written and the list, and tell the other windows.
 */
export async function refreshSite(siteId: string, written?: Written): Promise<void> {
  if (!(await reloadActiveSite(siteId, written))) return;
  // The list holds the site documents only: an item's write leaves it as it was.
  if (written === undefined || written.id === siteId) await rereadSiteList();
  tellOtherWindows({ siteId });
}
