// Newer versions of a builder, from its versions feed: read at most once per
// UTC day per feed, and offered only when they render the site's model version.
import { compareVersions, parseRange, satisfies } from "../../model";
import type { RequestFn } from "../../lib";
import { hooks, onPublisherHost } from "./config";
import { fetchPackage, refusePlainHttp } from "./fetch";
import type { BuilderManifest } from "./manifest";
import { KNOWN_FEEDS } from "./knownFeeds";
import { fetchWithPodRetry } from "./podRetry";
import type { BuilderRecord, FetchedPackage } from "./record";
import { feedVersions, installBuilderFromUrl, type FeedVersion } from "./resolve";

export const FEED_TIMEOUT_MS = 5000;
const CACHE = "driftmark.builderFeed.";
const DEFAULT_RANGE = "^1.0";

export interface UpdateEntry extends FeedVersion {
  /** `manifest` resolved against the feed's URL. */
  manifestUrl: string;
}

export interface UpdateFeed {
  name?: string;
  versions: UpdateEntry[];
}

/** The manifest's own feed, else the one known for the site's pinned package. */
export function updateFeedFor(manifest: Pick<BuilderManifest, "updates"> | undefined, pin: string | undefined): string | undefined {
  if (typeof manifest?.updates === "string" && manifest.updates !== "") return manifest.updates;
  return pin === undefined ? undefined : KNOWN_FEEDS[pin];
}

function today(): string {
  return new Date().toISOString().slice(0, 10);
}

/** The feed as kept today; nothing when it was kept on an earlier UTC day or cannot be read. */
export function cachedUpdateFeed(url: string): UpdateFeed | undefined {
  try {
    const kept = JSON.parse(localStorage.getItem(CACHE + url) ?? "null") as ({ date?: unknown } & UpdateFeed) | null;
    if (kept?.date !== today() || !Array.isArray(kept.versions)) return undefined;
    return { name: typeof kept.name === "string" ? kept.name : undefined, versions: kept.versions };
  } catch {
    return undefined;
  }
}

export function keepUpdateFeed(url: string, feed: UpdateFeed): void {
  try {
    localStorage.setItem(CACHE + url, JSON.stringify({ date: today(), name: feed.name, versions: feed.versions }));
  } catch {
    // The cache only spares a request; without it the feed is read again.
  }
}

async function read(url: string): Promise<unknown> {
  refusePlainHttp(url, onPublisherHost(url));
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), FEED_TIMEOUT_MS);
  try {
    const res = await hooks.fetch(onPublisherHost(url), { signal: abort.signal, cache: "no-store" });
    if (!res.ok) throw new Error(`${url} answered ${res.status}`);
    try {
      return JSON.parse(await res.text());
    } catch {
      if (abort.signal.aborted) throw new Error(`${url} didn't answer within ${FEED_TIMEOUT_MS} ms`);
      return undefined;
    }
  } catch (err) {
    if (abort.signal.aborted) throw new Error(`${url} didn't answer within ${FEED_TIMEOUT_MS} ms`);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

/** The feed's name (when it gives one) and its usable entries, each with its absolute `manifestUrl`. */
export async function fetchUpdateFeed(url: string): Promise<UpdateFeed> {
  const doc = (await read(url)) as { name?: unknown; versions?: unknown } | null | undefined;
  if (!Array.isArray(doc?.versions)) throw new Error(`${url} has no versions list`);
  const versions = feedVersions(doc.versions)
    .filter((e) => URL.canParse(e.manifest, url))
    .map((e) => ({ ...e, manifestUrl: new URL(e.manifest, url).href }));
  return { name: typeof doc.name === "string" ? doc.name : undefined, versions };
}

/** Today's feed: the cached copy, else read and kept with the feed's name or else the builder's. */
export async function todaysUpdateFeed(url: string, builderName: string): Promise<UpdateFeed> {
  const hit = cachedUpdateFeed(url);
  if (hit) return hit;
  const feed = await fetchUpdateFeed(url);
  const kept = { name: feed.name ?? builderName, versions: feed.versions };
  keepUpdateFeed(url, kept);
  return kept;
}

function fits(version: string, range: string): boolean {
  try {
    return satisfies(version, range);
  } catch {
    return false;
  }
}

function isAbove(version: string, current: string): boolean {
  try {
    return compareVersions(version, current) > 0;
  } catch {
    return false;
  }
}

/** The greatest entry above the current version that renders the site's model version. */
export function pickBuilderUpdate<T extends FeedVersion>(entries: T[], modelVersion: string, current: string): T | undefined {
  let best: T | undefined;
  for (const e of entries) {
    if (!fits(modelVersion, e.ontologyVersion ?? DEFAULT_RANGE) || !isAbove(e.version, current)) continue;
    if (!best || compareVersions(e.version, best.version) > 0) best = e;
  }
  return best;
}

/** The package an update entry names, refused unless it is exactly the pinned bytes of the version listed. */
export function fetchBuilderUpdate(entry: UpdateEntry, request: RequestFn = hooks.fetch): Promise<FetchedPackage> {
  return fetchPackage(entry.manifestUrl, request, entry.integrity, entry.version);
}

/** Installs on this device the package an update entry names, checked as `fetchBuilderUpdate` checks it. */
export function installBuilderUpdate(entry: UpdateEntry, request: RequestFn = fetchWithPodRetry): Promise<BuilderRecord> {
  return installBuilderFromUrl(entry.manifestUrl, entry.integrity, request, entry.version);
}

/** The lowest model version the builder renders, as MAJOR.MINOR.PATCH; undefined when its range doesn't parse. */
export function builderFloor(manifest: Pick<BuilderManifest, "ontologyVersion">): string | undefined {
  try {
    return parseRange(manifest.ontologyVersion ?? DEFAULT_RANGE).join(".");
  } catch {
    return undefined;
  }
}
