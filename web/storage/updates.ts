// One held request to the sync server (POST /me/updates) tells every open store
// of the account when its database there moved, so that stores pull then: a
// browser keeps six connections per server, and a change feed per store would
// use them all up past five sites.
import type { RequestFn } from "../lib";
import type { Sequence, UpdatesFeed } from "../store";
import { updatesUrl } from "./syncServer";

interface Watch {
  /** Undefined for the settings database. */
  siteId?: string;
  since: Sequence;
  moved: () => void;
}

interface Answer {
  settings?: boolean;
  sites?: string[];
}

// How long the server may hold a request; it answers sooner when something moves.
export const UPDATES_TIMEOUT_MS = 25_000;
// Stores that start together are asked for together.
const GATHER_MS = 250;
// After an answer the stores it named pull, then watch again; the next request
// waits for them, but not for a slow pull.
const REWATCH_MS = 2000;
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 60_000;

const keyOf = (w: { siteId?: string }) => (w.siteId === undefined ? "" : `s:${w.siteId}`);

export class UpdatesPoller {
  private readonly watches = new Set<Watch>();
  /** Keys named by the latest answer whose stores have not watched again yet. */
  private readonly awaited = new Set<string>();
  private asking?: AbortController;
  private timer?: ReturnType<typeof setTimeout>;
  private timerAt = 0;
  private failures = 0;
  /** After a failure, no request before this time, however soon stores watch again. */
  private notBefore = 0;
  private stopped = false;

  constructor(
    readonly server: string,
    readonly fetch: RequestFn,
  ) {}

  /** The feed of the settings database (no site id) or of a site's. */
  feed(siteId?: string): UpdatesFeed {
    return { watch: (since, moved) => this.watch({ siteId, since, moved }) };
  }

  stop(): void {
    this.stopped = true;
    this.watches.clear();
    this.idle();
  }

  private watch(watch: Watch): () => void {
    if (this.stopped) return () => undefined;
    this.watches.add(watch);
    const key = keyOf(watch);
    const awaitedLast = this.awaited.delete(key) && this.awaited.size === 0;
    this.schedule(awaitedLast ? 0 : GATHER_MS);
    return () => {
      if (!this.watches.delete(watch) || this.watches.size > 0) return;
      this.idle();
    };
  }

  // Nothing to follow: no request is held.
  private idle(): void {
    this.asking?.abort();
    this.asking = undefined;
    clearTimeout(this.timer);
    this.timer = undefined;
    this.awaited.clear();
  }

  private schedule(ms: number): void {
    const at = Math.max(Date.now() + ms, this.notBefore);
    ms = at - Date.now();
    if (this.timer !== undefined && this.timerAt <= at) return;
    clearTimeout(this.timer);
    this.timerAt = at;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.ask();
    }, ms);
  }

  // Asks again with the watches of now, replacing a request that is held.
  private async ask(): Promise<void> {
    this.asking?.abort();
    this.asking = undefined;
    if (this.stopped || this.watches.size === 0) return;
    const asked = [...this.watches];
    const body: { settings?: Sequence; sites: Record<string, Sequence>; timeout: number } = {
      sites: {},
      timeout: UPDATES_TIMEOUT_MS,
    };
    for (const w of asked) {
      if (w.siteId === undefined) body.settings = w.since;
      else body.sites[w.siteId] = w.since;
    }
    const asking = new AbortController();
    this.asking = asking;
    let answer: Answer;
    try {
      const res = await this.fetch(updatesUrl(this.server), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
        credentials: "omit",
        signal: asking.signal,
      });
      if (!res.ok) {
        await res.text().catch(() => undefined);
        throw new Error(`updates: ${res.status}`);
      }
      answer = (await res.json()) as Answer;
    } catch (err) {
      if (asking.signal.aborted || this.asking !== asking) return;
      this.asking = undefined;
      // Every store pulls, and so meets the failure itself and reports it on
      // its own; one whose pull works watches again. Asking again waits longer each time.
      console.info("[storage] updates failed", err);
      this.failures++;
      this.notBefore = Date.now() + Math.min(RETRY_FIRST_MS * 2 ** (this.failures - 1), RETRY_MAX_MS);
      this.tell(asked, () => true);
      this.schedule(0);
      return;
    }
    if (this.asking !== asking) return;
    this.asking = undefined;
    this.failures = 0;
    this.notBefore = 0;
    const moved = new Set([...(answer.settings ? [""] : []), ...(answer.sites ?? []).map((siteId) => keyOf({ siteId }))]);
    this.tell(asked, (w) => moved.has(keyOf(w)));
    this.schedule(this.awaited.size > 0 ? REWATCH_MS : 0);
  }

  private tell(asked: Watch[], named: (w: Watch) => boolean): void {
    const told = asked.filter((w) => named(w) && this.watches.delete(w));
    for (const w of told) this.awaited.add(keyOf(w));
    for (const w of told) w.moved();
  }
}

let current: UpdatesPoller | undefined;

/** The poller for this server and session, replacing one for another. */
export function updatesPoller(server: string, fetch: RequestFn): UpdatesPoller {
  if (current && current.server === server && current.fetch === fetch) return current;
  current?.stop();
  current = new UpdatesPoller(server, fetch);
  return current;
}

export function stopUpdates(): void {
  current?.stop();
  current = undefined;
}
