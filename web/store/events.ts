// The store's events: any number of listeners, whose own failures are ignored.

export type SyncStage = "start" | "import" | "migrate" | "replication" | "changes" | "compact";

export type ReplicationState = "active" | "idle" | "offline";

// Payloads are type aliases, not interfaces, so that each one also fits a plain record.
export type StoreEvents = {
  ready: { containerUrl: string };
  projected: { id: string; deleted?: true };
  "outside-change": { id: string; url: string };
  conflicted: { id: string };
  /** Without a stage: mirroring. `retryIn` (ms) when a retry is scheduled. */
  "sync-error": { stage?: SyncStage; id?: string; url?: string; error: unknown; retryIn?: number };
  replication: { state: ReplicationState };
  migrated: { count: number; archiveUrl: string };
  "migration-incomplete": { reason: "pending" | "legacy-changed"; pending?: string[] };
  compacted: Record<string, never>;
};

export type StoreEvent = keyof StoreEvents;

/** Any event's payload, for listeners that record several kinds. */
export type Payload = Record<string, unknown>;
export type Listener<E extends StoreEvent = StoreEvent> = (payload: StoreEvents[E]) => unknown;

export class Emitter {
  private listeners = new Map<StoreEvent, Set<Listener<never>>>();

  on<E extends StoreEvent>(event: E, listener: Listener<E>): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry = listener as Listener<never>;
    set.add(entry);
    return () => set.delete(entry);
  }

  emit<E extends StoreEvent>(event: E, payload: StoreEvents[E]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        const result = (listener as Listener<E>)(payload);
        if (result instanceof Promise) result.catch(() => undefined);
      } catch {
        // a listener's failure is its own
      }
    }
  }
}
