// Jobs that change stores run one after another; a failing job is logged and
// the queue goes on. Conflict jobs are coalesced per document instead.

let tail: Promise<void> = Promise.resolve();

/** Runs `job` after every job queued before it; the result is the job's own. */
export function queueJob<T>(job: () => Promise<T>): Promise<T> {
  const run = tail.then(job);
  tail = run.then(
    () => undefined,
    (err) => console.error("[storage] db job failed", err),
  );
  return run;
}

interface Keyed {
  job: () => Promise<void>;
  running: boolean;
  again: boolean;
}

const keyed = new Map<string, Keyed>();

/**
 * Runs the job under `key` soon, beside the queue above: asking again before
 * it starts replaces it; asking while it runs makes it run once more afterwards.
 */
export function queueKeyed(key: string, job: () => Promise<void>): void {
  const entry = keyed.get(key);
  if (entry) {
    entry.job = job;
    if (entry.running) entry.again = true;
    return;
  }
  const fresh: Keyed = { job, running: false, again: false };
  keyed.set(key, fresh);
  void (async () => {
    await Promise.resolve();
    try {
      do {
        fresh.again = false;
        fresh.running = true;
        try {
          await fresh.job();
        } catch (err) {
          console.error(`[storage] conflict job ${key} failed`, err);
        } finally {
          fresh.running = false;
        }
      } while (fresh.again);
    } finally {
      keyed.delete(key);
    }
  })();
}
