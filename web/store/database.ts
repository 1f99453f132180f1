// The local document database: PouchDB with HTTP (the sync server) and replication.
// The storage adapter is chosen by the caller: IndexedDB in the web view, memory in Node.

import PouchDB, { type Database } from "pouchdb-core";
import HttpAdapter from "pouchdb-adapter-http";
import IdbAdapter from "pouchdb-adapter-idb";
import Replication from "pouchdb-replication";
import type { RequestFn } from "../lib";

PouchDB.plugin(HttpAdapter).plugin(IdbAdapter).plugin(Replication);

export type { Database };

export { PouchDB };

export function openLocal(name: string, adapter: string): Database {
  return new PouchDB(name, { adapter });
}

/** A database on the sync server, reached only through the given request function; never created there. */
export function openRemote(url: string, request: RequestFn): Database {
  const db = new PouchDB(url, {
    adapter: "http",
    skip_setup: true,
    fetch: (u: string | Request, init?: RequestInit) => {
      const headers: Record<string, string> = {};
      new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
      // The token travels in headers; cookies are no business of the sync server.
      return request(String(u instanceof Request ? u.url : u), { ...init, headers, credentials: "omit" });
    },
  });
  // Replication reads the source's info for progress figures only and leaves a
  // failure there unhandled; offline, that would be an unhandled rejection per batch.
  const info = db.info.bind(db);
  db.info = () => info().catch(() => ({ db_name: url, doc_count: 0, update_seq: 0 }));
  return db;
}

/** The revisions of a document read with `revs: true`, newest first, each "{generation}-{hash}". */
export function ancestry(doc: { _revisions?: { start: number; ids: string[] } }): string[] {
  const r = doc._revisions;
  if (!r) return [];
  return r.ids.map((hash, i) => `${r.start - i}-${hash}`);
}

/** The conflicting leaves of a document read with `conflicts: true`. */
export function conflictsOf(doc: { _conflicts?: unknown } | null | undefined): string[] {
  return (doc?._conflicts as string[] | undefined) ?? [];
}

export function generation(rev: unknown): number {
  return typeof rev === "string" ? Number.parseInt(rev, 10) || 0 : 0;
}
