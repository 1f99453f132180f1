// The stored session: database "solid-auth", object store "session", key "current".
import type { PublicJwk } from "./dpop";

export interface StoredSession {
  webId: string;
  accessToken: string;
  refreshToken?: string;
  issuer: string;
  tokenEndpoint: string;
  clientId: string;
  expiresAt: number;
}

export interface SessionRecord {
  keyPair: CryptoKeyPair;
  jwk: PublicJwk;
  session: StoredSession;
}

const DB_NAME = "solid-auth";
const STORE = "session";
const KEY = "current";

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function open(): Promise<IDBDatabase> {
  const req = indexedDB.open(DB_NAME, 1);
  req.onupgradeneeded = () => {
    if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
  };
  return request(req);
}

async function withStore<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await open();
  try {
    const tx = db.transaction(STORE, mode);
    const result = await request(body(tx.objectStore(STORE)));
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
    return result;
  } finally {
    db.close();
  }
}

export async function loadSessionRecord(): Promise<SessionRecord | null> {
  const value = await withStore("readonly", (s) => s.get(KEY) as IDBRequest<SessionRecord | undefined>);
  return value ?? null;
}

export async function storeSessionRecord(record: SessionRecord): Promise<void> {
  await withStore("readwrite", (s) => s.put(record, KEY));
}

export async function clearSessionStore(): Promise<void> {
  await withStore("readwrite", (s) => s.clear());
}

function sameTokens(a: StoredSession, b: StoredSession): boolean {
  return a.clientId === b.clientId && a.accessToken === b.accessToken && a.refreshToken === b.refreshToken;
}

/**
 * Stores `record` only if the stored session still holds the tokens of
 * `expected`, in one transaction, so a sign-out or another sign-in by any
 * window in between wins. Answers whether it was stored.
 */
export async function replaceSessionRecord(expected: StoredSession, record: SessionRecord): Promise<boolean> {
  const db = await open();
  try {
    const tx = db.transaction(STORE, "readwrite");
    const store = tx.objectStore(STORE);
    let replaced = false;
    let failure: unknown;
    const get = store.get(KEY) as IDBRequest<SessionRecord | undefined>;
    get.onsuccess = () => {
      const current = get.result;
      if (!current || !sameTokens(current.session, expected)) return;
      try {
        store.put(record, KEY);
        replaced = true;
      } catch (err) {
        failure = err;
        tx.abort();
      }
    };
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(failure ?? tx.error);
    });
    return replaced;
  } finally {
    db.close();
  }
}
