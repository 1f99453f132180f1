// One `tarnwick` store: a local document database whose documents are JSON-LD
// nodes (`_id` kept equal to "@id"), with internal records hidden from callers.

import type { Changes, ChangesOptions as DbChangesOptions, DbError, Replication, WriteResult } from "pouchdb-core";
import { asList, type RequestFn } from "../lib";
import { ancestry, conflictsOf, openLocal, openRemote, type Database } from "./database";
import { Emitter, type Listener, type StoreEvent } from "./events";
import { fromDbId, isInternal, toDbId } from "./ids";
import { importFromPod } from "./import";
import { migrateLegacy } from "./legacy";
import { Mirror } from "./mirror";
import { Pod } from "./pod";
import { DATABASE_MEMBERS, type Doc } from "./rdf";
import { LiveReplication, type UpdatesFeed } from "./replication";

export interface StoreSession {
  info: { webId: string };
  fetch: RequestFn;
}

export interface StoreConfig {
  graph: string;
  context: Record<string, unknown>;
  session?: StoreSession;
  container: string;
  legacy?: { archivePath: string; path?: string };
  /** With `updates`, the pull runs when told instead of holding a change feed open. */
  sync?: { url: string; fetch: RequestFn; updates?: UpdatesFeed };
  compactOnStart?: boolean;
  /** The database's storage adapter: "idb" in the web view (the default), "memory" in Node. */
  adapter?: string;
}

export type ReadyResult =
  | { ok: true; containerUrl: string }
  | { ok: true; local: true }
  | { ok: false; error: string }
  | { ok: false; disposed: true };

export interface ConflictPlan {
  winner: Doc;
  others: { doc: Doc; base: Doc | null }[];
}

export class StoreError extends Error {
  constructor(
    message: string,
    readonly status?: number,
    name?: string,
  ) {
    super(message);
    if (name) this.name = name;
  }
}

export const CATCH_UP_TIMEOUT = "catching up from the sync server timed out after 30s";
const CATCH_UP_MS = 30_000;
// Fewer, larger batches: in IndexedDB each batch is a transaction of its own, and
// a first pull of 18,000 documents took 30 s in batches of 500, 21 s in 2000.
const CATCH_UP_BATCH = 2000;

export const CHANGED_SINCE_READ = "the doc changed since its conflicts were read";

function changedSinceRead(): StoreError {
  return new StoreError(CHANGED_SINCE_READ, 409, "conflict");
}

/** A stored document as callers see it: "@id" and `_rev`, never `_id`. */
export function outward(raw: Doc): Doc {
  const { _id, ...rest } = raw;
  return { ...rest, "@id": rest["@id"] ?? fromDbId(String(_id)) };
}

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    for (const v of Object.values(value)) deepFreeze(v);
    Object.freeze(value);
  }
  return value;
}

function sameValue(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function withoutDatabaseMembers(doc: Doc, keep: string[] = []): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(doc)) if (!DATABASE_MEMBERS.includes(k) || keep.includes(k)) out[k] = v;
  return out;
}

function userMembers(doc: Doc): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(doc)) if (!k.startsWith("_")) out[k] = v;
  return out;
}

export type ChangesOptions = DbChangesOptions;

export class Store {
  readonly config: StoreConfig;
  readonly db: Database;
  protected readonly events = new Emitter();
  protected disposed = false;
  private started = false;
  private starting?: Promise<ReadyResult>;
  private mirror?: Mirror;
  private remote?: Database;
  private catchUpPull?: Replication;
  private live?: LiveReplication;
  private compaction?: Promise<void>;
  private readonly feeds = new Set<Changes>();
  /** The last full listing and the update sequence it is current for. */
  private listing?: { seq: unknown; docs: Doc[] };
  private readyPromise: Promise<ReadyResult>;

  constructor(config: StoreConfig) {
    this.config = config;
    this.db = openLocal(config.graph, config.adapter ?? "idb");
    this.readyPromise = this.begin();
  }

  private async begin(): Promise<ReadyResult> {
    if (!this.config.session) return { ok: true, local: true };
    this.starting = this.start(this.config.session);
    return this.starting;
  }

  private async start(session: StoreSession): Promise<ReadyResult> {
    const gone = { ok: false, disposed: true } as const;
    // Let the constructor finish before the first request.
    await Promise.resolve();
    try {
      const pod = new Pod(session.fetch);
      const root = await pod.storageRoot(session.info.webId);
      if (this.disposed) return gone;
      const containerUrl = root + this.config.container;
      await pod.makePath(root, this.config.container);
      if (this.disposed) return gone;
      let caughtUp = true;
      if (this.config.sync) {
        this.remote = openRemote(this.config.sync.url, this.config.sync.fetch);
        caughtUp = await this.catchUp(this.remote);
        if (this.disposed) return gone;
      }
      this.mirror = new Mirror(this.db, this.config.context, containerUrl, pod, this.events);
      if (caughtUp) {
        await importFromPod(this.db, this.config.context, containerUrl, pod, this.mirror.projections, this.events);
        if (this.disposed) return gone;
        if (this.config.legacy) {
          try {
            await migrateLegacy({
              db: this.db,
              pod,
              mirror: this.mirror,
              events: this.events,
              webId: session.info.webId,
              root,
              graph: this.config.graph,
              legacy: this.config.legacy,
            });
          } catch (error) {
            this.events.emit("sync-error", { stage: "migrate", error });
          }
          if (this.disposed) return gone;
        }
      }
      this.mirror.start();
      this.started = true;
      this.startReplication();
      if (this.config.compactOnStart !== false) this.compaction = this.compactWhenClean();
      this.events.emit("ready", { containerUrl });
      return { ok: true, containerUrl };
    } catch (err) {
      this.stopSync();
      if (this.disposed) return gone;
      const error = (err as Error).message ?? String(err);
      this.events.emit("sync-error", { stage: "start", error: err });
      return { ok: false, error };
    }
  }

  private catchUp(remote: Database): Promise<boolean> {
    return new Promise((resolve) => {
      let settled = false;
      const pull = this.db.replicate.from(remote, { batch_size: CATCH_UP_BATCH });
      this.catchUpPull = pull;
      const timer = setTimeout(() => {
        if (settled) return;
        settled = true;
        pull.cancel();
        this.events.emit("sync-error", { stage: "replication", error: new Error(CATCH_UP_TIMEOUT) });
        resolve(false);
      }, CATCH_UP_MS);
      pull.then(
        (result) => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          resolve(result.status !== "cancelled" && !this.disposed);
        },
        (error: unknown) => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          this.events.emit("sync-error", { stage: "replication", error });
          resolve(false);
        },
      );
    });
  }

  private startReplication(): void {
    if (!this.remote || this.disposed) return;
    this.live = new LiveReplication(this.db, this.remote, this.events, this.config.sync?.updates);
  }

  private async compactWhenClean(): Promise<void> {
    try {
      const all = await this.db.allDocs({ conflicts: true, include_docs: true });
      if (all.rows.some((r) => conflictsOf(r.doc).length > 0)) return;
      if (this.disposed) return;
      await this.db.compact();
      this.events.emit("compacted", {});
    } catch (error) {
      if (!this.disposed) this.events.emit("sync-error", { stage: "compact", error });
    }
  }

  private stopSync(): void {
    this.mirror?.stop();
    this.catchUpPull?.cancel();
    this.live?.cancel();
    this.live = undefined;
  }

  ready(): Promise<ReadyResult> {
    return this.readyPromise;
  }

  on<E extends StoreEvent>(event: E, listener: Listener<E>): () => void {
    return this.events.on(event, listener);
  }

  changes(options: ChangesOptions = {}): Changes {
    const { filter, ...rest } = options;
    if (filter !== undefined && typeof filter !== "function") {
      throw new Error("tarnwick changes() supports filter functions only");
    }
    const own = filter as ((doc: Doc, req?: unknown) => boolean) | undefined;
    const feed = this.db.changes({
      ...rest,
      filter: (doc: Doc, req?: unknown) => !isInternal(doc._id) && (own ? own(outward(doc), req) : true),
    });
    this.feeds.add(feed);
    const forget = () => this.feeds.delete(feed);
    feed.on("complete", forget).on("error", forget);
    return feed;
  }

  async post(doc: Doc): Promise<Doc> {
    const id = typeof doc["@id"] === "string" ? doc["@id"] : `uuid:${crypto.randomUUID()}`;
    const { _rev, ...members } = withoutDatabaseMembers(doc, ["_attachments"]);
    void _rev;
    const body = { ...members, "@id": id, _id: toDbId(id) };
    const res = await this.db.put(body);
    return outward({ ...body, _rev: res.rev });
  }

  /** Merges `members` over the stored document; of the database's own members only `_rev` is taken from them. */
  async put(id: string, members: Doc): Promise<Doc> {
    const current = await this.db.get(toDbId(id));
    return this.write({ ...current, ...withoutDatabaseMembers(members, ["_rev"]), _id: toDbId(id), "@id": id });
  }

  async patch(id: string, members: Doc): Promise<Doc> {
    const current = await this.db.get(toDbId(id));
    const next: Doc = { ...current };
    for (const [k, v] of Object.entries(members)) next[k] = [...asList(current[k]), ...asList(v)];
    return this.write(next);
  }

  async get(id: string): Promise<Doc | undefined> {
    if (isInternal(id)) return undefined;
    try {
      return outward(await this.db.get(toDbId(id)));
    } catch {
      return undefined;
    }
  }

  /**
   * Every document, in id order. Reading them all is the slow part of a
   * listing, so the last one is kept while the database has not changed. Each
   * call gets its own copy of every document; the values inside are shared and
   * frozen, so a caller that changes one in place fails instead of changing the
   * next caller's listing.
   */
  async getAll(): Promise<Doc[]> {
    // Read before the documents: a write in between leaves a listing newer than its sequence, never older.
    const seq = (await this.db.info()).update_seq;
    if (this.listing === undefined || this.listing.seq !== seq) {
      const res = await this.db.allDocs({ include_docs: true });
      const docs = res.rows.filter((r) => !isInternal(r.id) && r.doc).map((r) => deepFreeze(outward(r.doc as Doc)));
      this.listing = { seq, docs };
    }
    return this.listing.docs.map((doc) => ({ ...doc }));
  }

  async delete(id: string, members?: Doc): Promise<void> {
    const current = await this.db.get(toDbId(id));
    if (members === undefined) {
      await this.db.remove(current._id as string, current._rev as string);
      return;
    }
    const next: Doc = { ...current };
    for (const [k, v] of Object.entries(members)) {
      const drop = asList(v);
      next[k] = asList(current[k]).filter((x) => !drop.some((d) => sameValue(d, x)));
    }
    await this.write(next);
  }

  async query(): Promise<Doc[]> {
    return [];
  }

  private async write(doc: Doc): Promise<Doc> {
    const res = await this.db.put(doc);
    return outward({ ...doc, _rev: res.rev });
  }

  async conflicts(id: string): Promise<ConflictPlan | undefined> {
    let doc: Doc;
    try {
      doc = (await this.db.get(toDbId(id), { conflicts: true, revs: true })) as Doc;
    } catch {
      return undefined;
    }
    const conflicting = conflictsOf(doc);
    if (conflicting.length === 0) return undefined;
    const winnerAncestry = new Set(ancestry(doc as never));
    const others: ConflictPlan["others"] = [];
    for (const rev of conflicting) {
      const other = (await this.db.get(toDbId(id), { rev, revs: true })) as Doc;
      const baseRev = ancestry(other as never)
        .slice(1)
        .find((r) => winnerAncestry.has(r));
      others.push({ doc: withoutDatabaseMembers(other, ["_id", "_rev"]), base: baseRev ? await this.readBase(id, baseRev) : null });
    }
    return { winner: withoutDatabaseMembers(doc, ["_id", "_rev"]), others };
  }

  private async readBase(id: string, rev: string): Promise<Doc | null> {
    try {
      return withoutDatabaseMembers((await this.db.get(toDbId(id), { rev })) as Doc, ["_id", "_rev"]);
    } catch {
      // compacted away here: the sync server may still hold it
    }
    if (!this.config.sync) return null;
    try {
      const remote = openRemote(this.config.sync.url, this.config.sync.fetch);
      return withoutDatabaseMembers((await remote.get(toDbId(id), { rev })) as Doc, ["_id", "_rev"]);
    } catch {
      return null;
    }
  }

  async resolve(id: string, merged: Doc, plan: ConflictPlan): Promise<Doc> {
    const doc = (await this.db.get(toDbId(id), { conflicts: true })) as Doc;
    const leaves = [doc._rev as string, ...conflictsOf(doc)].sort();
    const planned = [plan.winner._rev as string, ...plan.others.map((o) => o.doc._rev as string)].sort();
    if (!sameValue(leaves, planned)) throw changedSinceRead();
    const body: Doc = { ...userMembers(merged), "@id": id, _id: toDbId(id), _rev: plan.winner._rev };
    const batch = [body, ...plan.others.map((o) => ({ _id: toDbId(id), _rev: o.doc._rev as string, _deleted: true }))];
    const results = await this.db.bulkDocs(batch);
    for (const r of results) {
      if ("error" in r && r.error) {
        const e = r as DbError;
        if (e.status === 409) throw changedSinceRead();
        throw new StoreError(e.message ?? String(e.error), e.status);
      }
    }
    return outward({ ...body, _rev: (results[0] as WriteResult).rev });
  }

  /** Restarts live replication. */
  async resync(): Promise<void> {
    if (!this.started || this.disposed) return;
    this.live?.cancel();
    this.startReplication();
  }

  /** Mirrors everything and waits until the mirror queue is empty. */
  async idle(): Promise<void> {
    if (!this.started || this.disposed || !this.mirror) return;
    await this.mirror.mirrorAll();
    await this.mirror.whenIdle();
  }

  info(): ReturnType<Database["info"]> {
    return this.db.info();
  }

  async dispose(): Promise<void> {
    this.disposed = true;
    for (const feed of this.feeds) feed.cancel();
    this.feeds.clear();
    this.stopSync();
    await this.starting;
    this.stopSync();
    await this.mirror?.whenIdle();
    await this.compaction;
  }

  async close(): Promise<void> {
    await this.dispose();
    await this.db.close();
  }

  async clear(): Promise<void> {
    await this.dispose();
    await this.db.destroy();
  }
}
