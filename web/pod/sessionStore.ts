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
