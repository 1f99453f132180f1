// In-memory copy of the stored session, kept coherent across windows through
// the "solid-auth" channel; the generation stops a slow load from overwriting
// a newer save or clear.
import type { PublicJwk } from "./dpop";
import {
  clearSessionStore,
  loadSessionRecord,
  replaceSessionRecord,
  storeSessionRecord,
  type SessionRecord,
  type StoredSession,
} from "./sessionStore";

type Message = { type: "session"; session: StoredSession; jwk: PublicJwk } | { type: "cleared" };

const NOT_CACHED = Symbol("not cached");
let cached: SessionRecord | null | typeof NOT_CACHED = NOT_CACHED;
let generation = 0;
let loading: Promise<SessionRecord | null> | null = null;
let channel: BroadcastChannel | null = null;

function onMessage(event: MessageEvent): void {
  const msg = event.data as Message;
  if (msg?.type === "cleared") {
    generation++;
    cached = null;
  } else if (msg?.type === "session") {
    generation++;
    if (
      cached !== NOT_CACHED &&
      cached !== null &&
      cached.session.clientId === msg.session.clientId &&
      cached.session.webId === msg.session.webId &&
      cached.jwk.x === msg.jwk.x &&
      cached.jwk.y === msg.jwk.y
    ) {
      cached = { ...cached, session: { ...msg.session } };
    } else {
      cached = NOT_CACHED;
    }
  }
}

function broadcast(msg: Message): void {
  listenToOtherWindows();
  channel?.postMessage(msg);
}

/** Starts listening to other windows; the shell does this once at start-up. */
export function listenToOtherWindows(): void {
  if (channel || typeof BroadcastChannel === "undefined") return;
  channel = new BroadcastChannel("solid-auth");
  channel.onmessage = onMessage;
  // Node keeps a process alive for an open channel; the page does not care.
  (channel as unknown as { unref?: () => void }).unref?.();
}

export function readSession(): Promise<SessionRecord | null> {
  if (cached !== NOT_CACHED) return Promise.resolve(cached);
  if (loading) return loading;
  const started = generation;
  const load = loadSessionRecord().then(
    (record) => {
      if (generation === started) cached = record;
      return record;
    },
  );
  loading = load;
  const forget = () => {
    if (loading === load) loading = null;
  };
  load.then(forget, forget);
  return load;
}

export async function saveSession(record: SessionRecord): Promise<void> {
  await storeSessionRecord(record);
  generation++;
  cached = record;
  broadcast({ type: "session", session: record.session, jwk: record.jwk });
}

/**
 * Saves a refreshed `record` unless the session changed since `started`
 * (this window saved or cleared, or heard another window do so) or the store
 * no longer holds the tokens of `expected`. Answers whether it was saved.
 */
export async function saveRefreshedSession(
  started: number,
  expected: SessionRecord,
  record: SessionRecord,
): Promise<boolean> {
  if (generation !== started) return false;
  const stored = await replaceSessionRecord(expected.session, record);
  // A clear begun meanwhile is queued behind this write and will empty the store.
  if (!stored || generation !== started) return false;
  generation++;
  cached = record;
  broadcast({ type: "session", session: record.session, jwk: record.jwk });
  return true;
}

/** Caches a record read straight from the store, unless the session changed since `started`. */
export function adoptStoredSession(started: number, record: SessionRecord): void {
  if (generation === started) cached = record;
}

export function sessionGeneration(): number {
  return generation;
}

export async function clearSession(): Promise<void> {
  // Counted before the store is touched too, so a refresh answered while the
  // clear runs sees the sign-out and is not saved.
  generation++;
  await clearSessionStore();
  generation++;
  cached = null;
  broadcast({ type: "cleared" });
}

/** Drops the in-memory copy, as a fresh window would start. */
export function resetSessionCache(): void {
  cached = NOT_CACHED;
  loading = null;
  generation++;
}
