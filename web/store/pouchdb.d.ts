// The part of PouchDB this store uses. The published typings declare a global
// Buffer that clashes with Node's, so they are not used.

declare module "pouchdb-core" {
  export type Doc = Record<string, unknown>;

  export interface DbError extends Error {
    status?: number;
    error?: string | boolean;
    reason?: string;
    id?: string;
  }

  export interface WriteResult {
    ok?: boolean;
    id: string;
    rev: string;
  }

  export interface ChangeRow {
    id: string;
    seq: number | string;
    changes: { rev: string }[];
    deleted?: boolean;
    doc?: Doc;
  }

  export interface ChangesResult {
    results: ChangeRow[];
    last_seq: number | string;
  }

  export interface ChangesOptions {
    since?: number | string;
    live?: boolean;
    include_docs?: boolean;
    filter?: unknown;
    [option: string]: unknown;
  }

  export interface EventSource<Self> {
    on(event: string, listener: (...args: any[]) => void): Self;
    cancel(): void;
  }

  export interface Changes extends EventSource<Changes>, Promise<ChangesResult> {}

  export interface Replication extends EventSource<Replication>, Promise<Record<string, unknown>> {}

  export interface Sync extends EventSource<Sync> {
    push: Replication;
    pull: Replication;
  }

  export interface ReplicateOptions {
    live?: boolean;
    retry?: boolean;
    batch_size?: number;
    batches_limit?: number;
    [option: string]: unknown;
  }

  export interface Database {
    name: string;
    put(doc: Doc, options?: Record<string, unknown>): Promise<WriteResult>;
    get(id: string, options?: Record<string, unknown>): Promise<Doc>;
    remove(id: string, rev: string): Promise<WriteResult>;
    allDocs(options?: Record<string, unknown>): Promise<{
      total_rows: number;
      rows: { id: string; key: string; value: { rev: string; deleted?: boolean }; doc?: Doc | null }[];
    }>;
    bulkDocs(docs: Doc[], options?: Record<string, unknown>): Promise<(WriteResult | DbError)[]>;
    bulkGet(options: Record<string, unknown>): Promise<{ results: { id: string; docs: ({ ok: Doc } | { error: DbError })[] }[] }>;
    changes(options?: ChangesOptions): Changes;
    info(): Promise<Record<string, unknown> & { doc_count: number; update_seq: number | string }>;
    compact(): Promise<unknown>;
    close(): Promise<void>;
    destroy(): Promise<unknown>;
    revsDiff(diff: Record<string, string[]>): Promise<Record<string, { missing: string[] }>>;
    replicate: {
      from(source: Database | string, options?: ReplicateOptions): Replication;
      to(target: Database | string, options?: ReplicateOptions): Replication;
    };
    sync(remote: Database | string, options?: ReplicateOptions): Sync;
  }

  interface PouchDBStatic {
    new (name: string, options?: Record<string, unknown>): Database;
    plugin(plugin: unknown): PouchDBStatic;
  }

  const PouchDB: PouchDBStatic;
  export default PouchDB;
}

declare module "pouchdb-adapter-http" {
  const plugin: unknown;
  export default plugin;
}
declare module "pouchdb-adapter-idb" {
  const plugin: unknown;
  export default plugin;
}
declare module "pouchdb-adapter-memory" {
  const plugin: unknown;
  export default plugin;
}
declare module "pouchdb-replication" {
  const plugin: unknown;
  export default plugin;
}
