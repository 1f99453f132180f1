// Reading model files and versions feeds: plain GETs with a time-out, the
// file's integrity over the exact bytes read, and validation.
import { allRendersKnown, integrityOf, modelHeader, validateModel, type ModelDoc } from "../model";
import { hooks, onModelHost } from "./config";
import { nonEmpty, type ModelRecord } from "./record";

export const FETCH_TIMEOUT_MS = 5000;

export interface FeedEntry {
  version: string;
  /** Absolute, resolved against the feed's address. */
  url: string;
  integrity: string;
  renders: string[];
  notes?: string;
  added?: string[];
  [member: string]: unknown;
}

interface Fetched {
  url: string;
  bytes: Uint8Array;
  integrity: string;
}

/** The body of a successful GET, read in full before the time-out. */
async function getBytes(given: string, timeout: number): Promise<Fetched> {
  const url = onModelHost(given);
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeout);
  try {
    const res = await hooks.fetch(url, { signal: abort.signal, credentials: "omit" });
    if (!res.ok) throw new Error(`${url} answered ${res.status}`);
    const bytes = new Uint8Array(await res.arrayBuffer());
    return { url, bytes, integrity: await integrityOf(bytes) };
  } catch (err) {
    if (abort.signal.aborted) throw new Error(`${url} didn't answer within ${timeout} ms`);
    if (err instanceof TypeError) throw new Error(`${url} couldn't be reached (${err.message})`);
    throw err;
  } finally {
    clearTimeout(timer);
  }
}

function parseJson({ url, bytes }: Fetched): unknown {
  try {
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    throw new Error(`${url} isn't JSON`);
  }
}

/** The record of a file that validated; `url` is where it was read. */
export function recordOf(doc: unknown, url: string, integrity: string, expectedId?: string): ModelRecord {
  const problems = validateModel(doc, expectedId);
  if (problems.length > 0) throw new Error(`${url}: ${problems.join("; ")}`);
  const header = modelHeader(doc)!;
  return { id: header["@id"] as string, version: header.version!, url, integrity, doc: doc as ModelDoc, updates: header.updates };
}

export interface FetchModelOptions {
  integrity?: string;
  id?: string;
  /** The version a feed lists for the file: its integrity vouches for the bytes, not for what they claim. */
  version?: string;
  timeout?: number;
}

export async function fetchModel(url: string, options: FetchModelOptions = {}): Promise<ModelRecord> {
  const fetched = await getBytes(url, options.timeout ?? FETCH_TIMEOUT_MS);
  if (options.integrity !== undefined && options.integrity !== fetched.integrity) {
    throw new Error(
      `the ontology at ${fetched.url} doesn't match its hash (expected ${options.integrity}, got ${fetched.integrity})`,
    );
  }
  const record = recordOf(parseJson(fetched), fetched.url, fetched.integrity, options.id);
  if (options.version !== undefined && record.version !== options.version) {
    throw new Error(`the ontology at ${fetched.url} isn't the version its feed lists (expected ${options.version}, got ${record.version})`);
  }
  return record;
}

/** The entries of a feed document that name a version fully, `url` made absolute. */
export function usableEntries(versions: unknown[], feedUrl: string): FeedEntry[] {
  const out: FeedEntry[] = [];
  for (const entry of versions) {
    if (!entry || typeof entry !== "object") continue;
    const e = entry as Record<string, unknown>;
    const url = nonEmpty(e.url);
    if (!nonEmpty(e.version) || !url || !nonEmpty(e.integrity) || !Array.isArray(e.renders)) continue;
    if (!URL.canParse(url, feedUrl)) continue;
    out.push({ ...e, url: new URL(url, feedUrl).href } as FeedEntry);
  }
  return out;
}

/** The feed's usable entries. */
export async function fetchVersionsFeed(url: string, timeout = FETCH_TIMEOUT_MS): Promise<FeedEntry[]> {
  const fetched = await getBytes(url, timeout);
  let doc: unknown;
  try {
    doc = parseJson(fetched);
  } catch {
    doc = undefined;
  }
  const versions = (doc as { versions?: unknown } | null | undefined)?.versions;
  if (!Array.isArray(versions)) throw new Error(`${fetched.url} has no versions list`);
  return usableEntries(versions, fetched.url);
}

/** Entries whose renders this app knows. */
export function renderable(entries: FeedEntry[]): FeedEntry[] {
  return entries.filter((e) => allRendersKnown(e.renders));
}

/** A document read as JSON, with the integrity of its bytes (install links). */
export async function fetchJson(url: string, timeout = FETCH_TIMEOUT_MS): Promise<{ url: string; integrity: string; doc: unknown }> {
  const fetched = await getBytes(url, timeout);
  return { url: fetched.url, integrity: fetched.integrity, doc: parseJson(fetched) };
}
