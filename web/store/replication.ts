// Live two-way replication with the sync server. Each direction is followed on
// its own: the combined sync object's pause never carries the error, so it cannot
// tell an outage from a quiet moment.

import type { Replication, Sync } from "pouchdb-core";
import type { Database } from "./database";
import type { Emitter, ReplicationState } from "./events";

interface Direction {
  active: boolean;
  /** The latest pause carried an error and nothing has gone through since. */
  failed: boolean;
}

export class LiveReplication {
  private readonly sync: Sync;
  private readonly push: Direction = { active: false, failed: false };
  private readonly pull: Direction = { active: false, failed: false };
  private state?: ReplicationState;
  private cancelled = false;

  constructor(
    db: Database,
    remote: Database,
    private readonly events: Emitter,
  ) {
    this.sync = db.sync(remote, { live: true, retry: true, batch_size: 500 });
    // A direction's fatal failure is reported by the direction itself; the combined
    // object repeats it, and would throw without a listener.
    this.sync.on("error", () => undefined);
    this.follow(this.sync.push, this.push);
    this.follow(this.sync.pull, this.pull);
  }

  cancel(): void {
    this.cancelled = true;
    this.sync.cancel();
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
    replication.on("denied", (err?: { id?: string }) => {
      if (this.cancelled) return;
      this.fail(new Error(`denied: ${err?.id ?? "a doc"}`));
    });
    // Only failures that retrying cannot mend (401, 403) end a direction.
    replication.on("error", (error: unknown) => {
      if (this.cancelled) return;
      direction.active = false;
      this.fail(error);
    });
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
