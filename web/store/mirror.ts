// The mirror: one ordered chain of jobs that keeps each document's pod resource
// equal to its winning revision, with projection records telling what the pod holds.

import type { Changes, Doc } from "pouchdb-core";
import { ancestry, conflictsOf, generation, type Database } from "./database";
import type { Emitter } from "./events";
import { fromDbId, isInternal, isMirrorable, PROJECTION_PREFIX, projectionId, resourceUrl, toDbId } from "./ids";
import { CONFLICT, Pod } from "./pod";
import { isomorphic, toRdf } from "./rdf";

export type Outcome =
  | "skipped"
  | "conflicted"
  | "deleted"
  | "behind"
  | "unchanged"
  | "projected"
  | "requeued"
  | "outside-change"
  | "refused";

export interface Projection {
  rev: string;
  etag?: string;
}

const MAX_WAIT_MS = 300_000;

/** The timers the mirror schedules its retries with; tests hand in their own. */
export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

/** A failure that trying again cannot mend: reported once, not retried. */
export class MirrorError extends Error {
  readonly retryable = false;
}

function retryable(error: unknown): boolean {
  return (error as { retryable?: unknown } | null)?.retryable !== false;
}

export function retryWait(failures: number): number {
  return Math.min(1000 * 2 ** (failures - 1), MAX_WAIT_MS);
}

function userMembers(doc: Doc): string {
  const out: Doc = {};
  for (const k of Object.keys(doc).sort()) if (!k.startsWith("_")) out[k] = doc[k];
  return JSON.stringify(out);
}

export class Projections {
  constructor(private readonly db: Database) {}

  /** Reads a projection record, settling its conflicts on the leaf with the highest generation. */
  async read(docId: string): Promise<Projection | undefined> {
    const id = projectionId(docId);
    let winner: Doc;
    try {
      winner = await this.db.get(id, { conflicts: true });
    } catch {
      return undefined;
    }
    const conflicting = conflictsOf(winner);
    if (conflicting.length > 0) {
      const others = await Promise.all(conflicting.map((rev) => this.db.get(id, { rev })));
      let best = winner;
      for (const o of others) if (generation(o.rev) > generation(best.rev)) best = o;
      const batch: Doc[] = others.map((o) => ({ _id: id, _rev: o._rev, _deleted: true }));
      if (best !== winner) batch.unshift({ _id: id, _rev: winner._rev, rev: best.rev, etag: best.etag });
      await this.db.bulkDocs(batch);
      winner = best;
    }
    return { rev: winner.rev as string, etag: (winner.etag as string | undefined) ?? undefined };
  }

  async write(docId: string, rev: string, etag: string | undefined): Promise<void> {
    const id = projectionId(docId);
    let current: Doc | undefined;
    try {
      current = await this.db.get(id);
    } catch {
      current = undefined;
    }
    await this.db.put({ ...(current ?? {}), _id: id, rev, etag: etag ?? null });
  }

  async remove(docId: string): Promise<void> {
    try {
      const current = await this.db.get(projectionId(docId));
      await this.db.remove(current._id as string, current._rev as string);
    } catch (err) {
      if ((err as { status?: number }).status !== 404) throw err;
    }
  }
}

export class Mirror {
  private chain: Promise<void> = Promise.resolve();
  private stopped = true;
  private feed?: Changes;
  private readonly failures = new Map<string, number>();
  private readonly retries = new Map<string, unknown>();
  // The revision (or "deleted") whose mirroring failed for good, per id: not tried
  // again until the document changes.
  private readonly refused = new Map<string, string>();
  readonly projections: Projections;

  constructor(
    private readonly db: Database,
    private readonly context: Record<string, unknown>,
    private readonly containerUrl: string,
    private readonly pod: Pod,
    private readonly events: Emitter,
    private readonly timers: Timers = realTimers,
  ) {
    this.projections = new Projections(db);
  }

  /** Accepts jobs without following changes (the legacy migration before start). */
  open(): void {
    this.stopped = false;
  }

  start(): void {
    this.stopped = false;
    this.feed?.cancel();
    this.feed = this.db.changes({ since: "now", live: true });
    this.feed.on("change", (change: { id: string }) => {
      if (!isInternal(change.id)) this.enqueue(fromDbId(change.id));
    });
    this.feed.on("error", (error: unknown) => this.events.emit("sync-error", { stage: "changes", error }));
    void this.mirrorAll();
  }

  stop(): void {
    this.stopped = true;
    this.feed?.cancel();
    this.feed = undefined;
    for (const timer of this.retries.values()) this.timers.clearTimeout(timer);
    this.retries.clear();
    this.failures.clear();
    this.refused.clear();
  }

  get running(): boolean {
    return !this.stopped;
  }

  enqueue(id: string): void {
    if (this.stopped || !isMirrorable(id)) return;
    this.chain = this.chain.then(() => this.job(id));
  }

  /**
   * Enqueues every document, then every projection record left without one.
   * A document whose projection record already names its winning revision, with
   * no conflicts on either, would be "unchanged": it is left out, so that a
   * start costs two reads in all, not a chain of reads per document.
   */
  async mirrorAll(): Promise<void> {
    const [docs, records] = await Promise.all([
      this.db.allDocs({ include_docs: true, conflicts: true }),
      this.db.allDocs({ startkey: PROJECTION_PREFIX, endkey: `${PROJECTION_PREFIX}\uffff`, include_docs: true, conflicts: true }),
    ]);
    const mirrored = new Map<string, unknown>();
    for (const row of records.rows) {
      if (row.doc && conflictsOf(row.doc).length === 0) mirrored.set(row.id.slice(PROJECTION_PREFIX.length), row.doc.rev);
    }
    const present = new Set<string>();
    for (const row of docs.rows) {
      const id = fromDbId(row.id);
      if (!isMirrorable(id)) continue;
      present.add(id);
      if (row.doc && conflictsOf(row.doc).length === 0 && mirrored.get(id) === row.value.rev) continue;
      this.enqueue(id);
    }
    for (const row of records.rows) {
      const docId = row.id.slice(PROJECTION_PREFIX.length);
      if (!present.has(docId)) this.enqueue(docId);
    }
  }

  /** Resolves once the chain has nothing left, including jobs added meanwhile. */
  async whenIdle(): Promise<void> {
    let seen: Promise<void> | undefined;
    while (seen !== this.chain) {
      seen = this.chain;
      await seen;
    }
  }

  private async job(id: string): Promise<void> {
    if (this.stopped) return;
    try {
      await this.mirrorOne(id);
      this.failures.delete(id);
    } catch (error) {
      if (!retryable(error)) {
        this.events.emit("sync-error", { id, error });
        return;
      }
      if (this.retries.has(id) || this.stopped) return;
      const n = (this.failures.get(id) ?? 0) + 1;
      this.failures.set(id, n);
      const retryIn = retryWait(n);
      this.events.emit("sync-error", { id, error, retryIn });
      this.retries.set(
        id,
        this.timers.setTimeout(() => {
          this.retries.delete(id);
          this.enqueue(id);
        }, retryIn),
      );
    }
  }

  async mirrorOne(id: string): Promise<Outcome> {
    if (!isMirrorable(id)) return "skipped";
    let doc: Doc | undefined;
    try {
      doc = await this.db.get(toDbId(id), { conflicts: true });
    } catch (err) {
      if ((err as { status?: number }).status !== 404) throw err;
    }
    const conflicting = conflictsOf(doc);
    if (doc && conflicting.length > 0) {
      const others = await Promise.all(conflicting.map((rev) => this.db.get(toDbId(id), { rev })));
      const same = userMembers(doc);
      if (!others.every((o) => userMembers(o) === same)) {
        this.events.emit("conflicted", { id });
        return "conflicted";
      }
      await this.db.bulkDocs(others.map((o) => ({ _id: toDbId(id), _rev: o._rev, _deleted: true })));
      return this.mirrorOne(id);
    }
    const version = doc ? (doc._rev as string) : "deleted";
    if (this.refused.get(id) === version) return "refused";
    try {
      const outcome = await this.project(id, doc);
      this.refused.delete(id);
      return outcome;
    } catch (error) {
      if (!retryable(error)) this.refused.set(id, version);
      throw error;
    }
  }

  /** Brings the pod resource in line with the document (none when deleted), conflicts settled. */
  private async project(id: string, doc: Doc | undefined): Promise<Outcome> {
    const p = await this.projections.read(id);
    const url = resourceUrl(this.containerUrl, id);
    if (!doc) {
      if (!p) return "unchanged";
      if ((await this.pod.remove(url, p.etag)) === CONFLICT) {
        this.events.emit("outside-change", { id, url });
        return "outside-change";
      }
      await this.projections.remove(id);
      this.events.emit("projected", { id, deleted: true });
      return "deleted";
    }
    const rev = doc._rev as string;
    if (p && p.rev !== rev && generation(p.rev) >= generation(rev) && !(await this.inOpenAncestry(id, p.rev))) {
      return "behind";
    }
    if (p && p.rev === rev) return "unchanged";
    let rdf: string;
    try {
      rdf = await toRdf(doc, this.context);
    } catch (err) {
      throw new MirrorError(`${id} cannot be turned into RDF: ${(err as Error).message ?? String(err)}`);
    }
    if (rdf === "") throw new MirrorError(`${id} has no RDF; is its @id a valid IRI?`);
    const written = await this.pod.write(url, rdf, p ? { etag: p.etag } : { create: true });
    let etag: string | undefined;
    if (written.kind === "written") etag = written.etag;
    else {
      const current = await this.pod.read(url);
      if (!current) {
        const now = await this.projections.read(id);
        if (now?.rev !== p?.rev) {
          this.enqueue(id);
          return "requeued";
        }
      }
      if (!current || !(await isomorphic(current.body, rdf))) {
        this.events.emit("outside-change", { id, url });
        return "outside-change";
      }
      etag = current.etag;
    }
    await this.projections.write(id, rev, etag);
    this.events.emit("projected", { id });
    return "projected";
  }

  private async inOpenAncestry(id: string, rev: string): Promise<boolean> {
    const leaves = (await this.db.get(toDbId(id), { open_revs: "all", revs: true })) as unknown as { ok?: Doc }[];
    return leaves.some((leaf) => leaf.ok && ancestry(leaf.ok as never).includes(rev));
  }
}
