// A site's responses: opening and closing its inbox after the door check, and
// the list the Responses screen and the overview read, kept per site in memory.
import { useEffect, useSyncExternalStore } from "react";
import {
  authFetch,
  deleteEnquiry,
  ensureContainer,
  enquiryCache,
  inboxContainer,
  readInbox,
  setContainerPublicAppend,
  updateEnquiry,
  verifyEnquiries,
  type DoorCheck,
  type EnquiryChange,
  type EnquiryRecord,
} from "../pod";
import { messageOf, signedInWebId, storageState, subscribeStorageState } from "../storage";
import type { Doc } from "../store";
import { updateItem } from "./items";
import { activeSiteDocument } from "./sites";

export interface EnquiriesSwitch {
  enabled: boolean;
  container: string;
  verification?: DoorCheck;
  reverted?: boolean;
}

export interface ResponsesState {
  /** Newest first. */
  list: EnquiryRecord[];
  error?: string;
  loading: boolean;
}

const NOT_LOADED = "this site's Config isn't loaded on this device — open the site first";

export function inboxOf(config: Doc | undefined): string | undefined {
  return typeof config?.inbox === "string" && config.inbox !== "" ? config.inbox : undefined;
}

export async function setEnquiriesOpen(siteId: string, on: boolean): Promise<EnquiriesSwitch> {
  if (!signedInWebId()) throw new Error("not signed in");
  if (!activeSiteDocument(siteId)) throw new Error(NOT_LOADED);
  const container = await inboxContainer(siteId);
  if (!on) {
    const head = await authFetch(container, { method: "HEAD" });
    if (head.ok) await setContainerPublicAppend(container, false, authFetch);
    // The inbox stays named, so the responses already there stay readable.
    await updateItem(siteId, siteId, { enquiriesOpen: false });
    return { enabled: false, container };
  }
  await ensureContainer(new URL("../", container).href, authFetch);
  await ensureContainer(container, authFetch);
  await setContainerPublicAppend(container, true, authFetch);
  const verification = await verifyEnquiries(container, { fetch: authFetch });
  if (verification.ok) {
    await updateItem(siteId, siteId, { inbox: container, enquiriesOpen: true });
    return { enabled: true, container, verification };
  }
  try {
    await setContainerPublicAppend(container, false, authFetch);
  } catch (err) {
    console.warn("[responses] the inbox couldn't be closed again", err);
  }
  return { enabled: false, container, verification, reverted: true };
}

// The responses state, one entry per site id.
const states = new Map<string, ResponsesState>();
const listeners = new Set<() => void>();

function setState(siteId: string, next: ResponsesState | undefined): void {
  if (next) states.set(siteId, next);
  else if (!states.delete(siteId)) return;
  for (const listener of [...listeners]) listener();
}

export function responsesOf(siteId: string): ResponsesState | undefined {
  return states.get(siteId);
}

export function subscribeResponses(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function unreadCount(state: ResponsesState | undefined): number {
  return state ? state.list.filter((e) => e.status === undefined).length : 0;
}

export async function refreshEnquiries(siteId: string): Promise<void> {
  const config = activeSiteDocument(siteId);
  if (!config) return;
  const inbox = inboxOf(config);
  if (!inbox) return setState(siteId, undefined);
  const present = states.get(siteId);
  if (present?.loading) return;
  setState(siteId, { list: present?.list ?? [], error: present?.error, loading: true });
  try {
    const { enquiries, error } = await readInbox(inbox, authFetch, enquiryCache(siteId));
    setState(siteId, { list: enquiries, error, loading: false });
  } catch (err) {
    setState(siteId, { list: [], error: messageOf(err), loading: false });
  }
}

/** Writes a response's status and note in the pod; undefined removes one. */
export function saveEnquiry(siteId: string, url: string, status: string | undefined, note: string | undefined): Promise<EnquiryChange> {
  return updateEnquiry(url, status, note, authFetch, enquiryCache(siteId));
}

export function removeEnquiry(siteId: string, url: string): Promise<EnquiryChange> {
  return deleteEnquiry(url, authFetch, enquiryCache(siteId));
}

// Back in view: the active site's responses may have changed on the pod meanwhile.
let watchingVisibility = false;
function watchVisibility(): void {
  if (watchingVisibility || typeof document === "undefined") return;
  watchingVisibility = true;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState !== "visible") return;
    const active = storageState().activeSite;
    if (active && inboxOf(activeSiteDocument(active.id))) void refreshEnquiries(active.id);
  });
}

const seenByOverview = new Set<string>();

/**
 * The site's responses state. With `follow`, read again whenever the site's
 * Config changes (the Responses screen); without, once per inbox URL (the overview).
 */
export function useResponses(siteId: string, follow = false): ResponsesState | undefined {
  const state = useSyncExternalStore(subscribeResponses, () => states.get(siteId));
  const config = useSyncExternalStore(subscribeStorageState, () => activeSiteDocument(siteId));
  const inbox = inboxOf(config);
  const trigger = follow ? config : inbox;
  useEffect(() => {
    watchVisibility();
    if (!inbox) {
      if (config) setState(siteId, undefined);
      return;
    }
    if (follow || !seenByOverview.has(inbox)) {
      seenByOverview.add(inbox);
      void refreshEnquiries(siteId);
    }
  }, [siteId, trigger]); // eslint-disable-line react-hooks/exhaustive-deps
  return inbox ? state : undefined;
}
