// Live two-way replication with the sync server. Each direction is followed on
// its own: the combined sync object's pause never carries the error, so it cannot
// tell an outage from a quiet moment.
//
// With an updates feed the pull holds no connection of its own: it runs once at
// start and again whenever the feed says the remote database moved. A browser
// keeps six connections per server, so one held change feed per store would
// stall every request past the fifth site.

import type { Replication } from "pouchdb-core";
import type { Database } from "./database";
import type { Emitter, ReplicationState } from "./events";

export type Sequence = number | string;

/** Tells a store when its remote database has moved past a sequence. */
export interface UpdatesFeed {
  /** Calls `moved` once, when the database is past `since`; the function returned stops watching. */
  watch(since: Sequence, moved: () => void): () => void;
}

interface Direction {
  active: boolean;
  /** The latest pause carried an error and nothing has gone through since. */
  failed: boolean;
}

const BATCH = 500;
// A failed pull is tried again after 1 s, doubling up to a minute.
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 60_000;

// What retrying cannot mend, as PouchDB's own live retry sees it.
function fatal(error: unknown): boolean {
  const e = error as { name?: string; status?: number } | undefined;
  return e?.name === "unauthorized" || e?.name === "forbidden" || e?.status === 401 || e?.status === 403 || e?.status === 410;
}

export class LiveReplication {
  private readonly push: Direction = { active: false, failed: false };
  private readonly pull: Direction = { active: false, failed: false };
  private readonly running: Replication[] = [];
  private state?: ReplicationState;
  private cancelled = false;
  private stopWatching?: () => void;
  private retryTimer?: ReturnType<typeof setTimeout>;
  private failures = 0;
  private pulling = false;

  constructor(
    private readonly db: Database,
    private readonly remote: Database,
    private readonly events: Emitter,
    private readonly updates?: UpdatesFeed,
  ) {
    if (!updates) {
      const sync = db.sync(remote, { live: true, retry: true, batch_size: BATCH });
      // A direction's fatal failure is reported by the direction itself; the combined
      // object repeats it, and would throw without a listener.
      sync.on("error", () => undefined);
      this.running.push(sync as unknown as Replication);
      this.follow(sync.push, this.push);
      this.follow(sync.pull, this.pull);
      return;
    }
    const push = db.replicate.to(remote, { live: true, retry: true, batch_size: BATCH });
    this.running.push(push);
    this.follow(push, this.push);
    this.pullOnce();
  }

  cancel(): void {
    this.cancelled = true;
    this.stopWatching?.();
    clearTimeout(this.retryTimer);
    for (const replication of this.running) replication.cancel();
  }

  private follow(replication: Replication, direction: Direction): void {
    // A retry goes active before it reaches the server, so only a written batch
    // or a quiet pause shows that the link works again.
    replication.on("active", () => {
      if (this.cancelled) return;
      direction.active = true;
      this.report();
    });
    replication.on("change", () => {
      if (this.cancelled) return;
      direction.failed = false;
      this.report();
    });
    replication.on("paused", (error?: unknown) => {
      if (this.cancelled) return;
      direction.active = false;
      // Each failed retry pauses again: report the outage once, not every attempt.
      if (error && !direction.failed) this.fail(error);
      direction.failed = Boolean(error);
      this.report();
    });
    this.followRefusals(replication);
    // Only failures that retrying cannot mend (401, 403) end a direction; and
    // both, as a two-way sync ends on them.
    replication.on("error", (error: unknown) => {
      if (this.cancelled) return;
      direction.active = false;
      this.fail(error);
      if (this.updates) this.cancel();
    });
  }

  private followRefusals(replication: Replication): void {
    replication.on("denied", (err?: { id?: string }) => {
      if (this.cancelled) return;
      this.fail(new Error(`denied: ${err?.id ?? "a doc"}`));
    });
  }

  // Runs when nothing else pulls: the feed is not watched while a pull runs or waits to retry.
  private pullOnce(): void {
    if (this.cancelled || this.pulling) return;
    this.pulling = true;
    this.stopWatching?.();
    this.stopWatching = undefined;
    this.pull.active = true;
    this.report();
    const replication = this.db.replicate.from(this.remote, { batch_size: BATCH });
    this.running.push(replication);
    this.followRefusals(replication);
    const settle = (): void => {
      this.running.splice(this.running.indexOf(replication), 1);
      this.pulling = false;
      this.pull.active = false;
    };
    replication.then(
      (info) => {
        settle();
        if (this.cancelled) return;
        this.failures = 0;
        this.pull.failed = false;
        this.report();
        this.stopWatching = this.updates!.watch(info.last_seq as Sequence, () => this.pullOnce());
      },
      (error: unknown) => {
        settle();
        if (this.cancelled) return;
        if (fatal(error)) {
          this.fail(error);
          this.cancel();
          return;
        }
        if (!this.pull.failed) this.fail(error);
        this.pull.failed = true;
        this.report();
        this.failures++;
        const wait = Math.min(RETRY_FIRST_MS * 2 ** (this.failures - 1), RETRY_MAX_MS);
        this.retryTimer = setTimeout(() => this.pullOnce(), wait);
      },
    );
  }

  private fail(error: unknown): void {
    this.events.emit("sync-error", { stage: "replication", error });
  }

  private report(): void {
    const state: ReplicationState =
      this.push.failed || this.pull.failed ? "offline" : this.push.active || this.pull.active ? "active" : "idle";
    if (state === this.state) return;
    this.state = state;
    this.events.emit("replication", { state });
  }
}
