// The notifications on screen: each gets the next counter id and leaves once
// its duration has passed (a duration of 0 stays until closed).
import { useSyncExternalStore } from "react";
import type { Notification } from "../storage";

export interface ShownNotification extends Notification {
  id: number;
}

let counter = 0;
let shown: ShownNotification[] = [];
const listeners = new Set<() => void>();

function set(next: ShownNotification[]): void {
  shown = next;
  for (const listener of [...listeners]) listener();
}

export function closeNotification(id: number): void {
  if (shown.some((n) => n.id === id)) set(shown.filter((n) => n.id !== id));
}

export function pushNotification(n: Notification): number {
  const id = ++counter;
  set([...shown, { ...n, id }]);
  if (n.duration > 0) setTimeout(() => closeNotification(id), n.duration);
  return id;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useNotifications(): ShownNotification[] {
  return useSyncExternalStore(subscribe, () => shown, () => shown);
}
