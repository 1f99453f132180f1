// The members of the application state that store management owns, as one
// small external store that screens read with useSyncExternalStore.
import { useSyncExternalStore } from "react";
import type { Doc } from "../store";

export type NoticeLevel = "error" | "warning" | "info" | "retrying";

export interface Notice {
  id: number;
  level: NoticeLevel;
  message: string;
  /** ISO 8601. */
  at: string;
}

export type SyncStatus = "active" | "idle" | "offline" | "stopped";

export interface ActiveSite {
  id: string;
  docs: Doc[];
}

/** A conflict waiting for the user's review. */
export interface ReviewEntry {
  siteId: string;
  label: string;
  id: string;
}

export interface StorageState {
  /** The hydrated settings document. */
  config: Doc | null;
  activeSite: ActiveSite | null;
  settingsReady: boolean;
  /** Newest first. */
  syncNotices: Notice[];
  /** The WebID that owns this device's data when it is not the signed-in one. */
  otherAccount: string | null;
  /** None when synchronisation is not possible. */
  syncStatus: SyncStatus | null;
  conflicts: ReviewEntry[];
}

const INITIAL: StorageState = {
  config: null,
  activeSite: null,
  settingsReady: false,
  syncNotices: [],
  otherAccount: null,
  syncStatus: null,
  conflicts: [],
};

let state: StorageState = INITIAL;
const listeners = new Set<() => void>();

export function storageState(): StorageState {
  return state;
}

export function setStorageState(change: Partial<StorageState>): void {
  const next = { ...state, ...change };
  if ((Object.keys(change) as (keyof StorageState)[]).every((k) => next[k] === state[k])) return;
  state = next;
  for (const listener of [...listeners]) listener();
}

export function subscribeStorageState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useStorageState(): StorageState {
  return useSyncExternalStore(subscribeStorageState, storageState, storageState);
}

/** Back to the state of a fresh page (tests, and clearing the device data where noted). */
export function resetStorageState(): void {
  state = INITIAL;
  for (const listener of [...listeners]) listener();
}
