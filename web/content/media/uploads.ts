// The uploads of this run, per site, in the order started: a small external
// store that the media screen and the relation picker read.
import { useSyncExternalStore } from "react";

export type UploadState = "uploading" | "done" | "error";

export interface Upload {
  id: string;
  name: string;
  state: UploadState;
  /** The failure's text, for `error`. */
  error?: string;
}

const NONE: readonly Upload[] = [];
const bySite = new Map<string, readonly Upload[]>();
const listeners = new Set<() => void>();

function changed(siteId: string, uploads: readonly Upload[]): void {
  bySite.set(siteId, uploads);
  for (const listener of [...listeners]) listener();
}

export function uploadsOf(siteId: string): readonly Upload[] {
  return bySite.get(siteId) ?? NONE;
}

export function subscribeUploads(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUploads(siteId: string): readonly Upload[] {
  return useSyncExternalStore(subscribeUploads, () => uploadsOf(siteId));
}

/** A new record in state `uploading`; gives its id. */
export function startUpload(siteId: string, name: string): string {
  const id = crypto.randomUUID();
  changed(siteId, [...uploadsOf(siteId), { id, name, state: "uploading" }]);
  return id;
}

export function endUpload(siteId: string, id: string, error?: string): void {
  const end = (u: Upload): Upload => (error === undefined ? { id: u.id, name: u.name, state: "done" } : { id: u.id, name: u.name, state: "error", error });
  changed(siteId, uploadsOf(siteId).map((u) => (u.id === id ? end(u) : u)));
}
