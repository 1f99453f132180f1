// The store's events: any number of listeners, whose own failures are ignored.

export type StoreEvent =
  | "ready"
  | "projected"
  | "outside-change"
  | "conflicted"
  | "sync-error"
  | "replication"
  | "migrated"
  | "migration-incomplete"
  | "compacted";

export type Payload = Record<string, unknown>;
export type Listener = (payload: Payload) => unknown;

export class Emitter {
  private listeners = new Map<string, Set<Listener>>();

  on(event: StoreEvent, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  emit(event: StoreEvent, payload: Payload = {}): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        const result = listener(payload);
        if (result instanceof Promise) result.catch(() => undefined);
      } catch {
        // a listener's failure is its own
      }
    }
  }
}
