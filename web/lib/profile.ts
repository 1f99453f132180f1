// The pod storage root of a WebID, read afresh from the profile on every call.
// Failures come back as values; the pod and the store word them their own way.

import { JSON_LD, TURTLE } from "./contentType";
import { expand } from "./jsonld";
import { hasLink } from "./link";
import { asList } from "./list";
import type { RequestFn } from "./request";

const TIMEOUT_MS = 30_000;
const STORAGE = "http://www.w3.org/ns/pim/space#storage";
const STORAGE_TYPE = "http://www.w3.org/ns/pim/space#Storage";
// Turtle with a prefix (pim:, space:) or the full IRI, then the object IRI.
const STORAGE_TEXT = /(?:pim:storage|space:storage|<http:\/\/www\.w3\.org\/ns\/pim\/space#storage>)\s*<([^>]*)>/;

export type StorageRoot =
  | { ok: true; root: string }
  /** `url` is the profile document (the WebID without its fragment). */
  | { ok: false; url: string; status: number }
  | { ok: false; url: string; error: Error };

type Node = Record<string, unknown>;

function withSlash(url: string): string {
  return url.endsWith("/") ? url : `${url}/`;
}

async function storageFromJsonLd(text: string, base: string): Promise<string | undefined> {
  const found: string[] = [];
  const visit = (value: unknown) => {
    if (Array.isArray(value)) value.forEach(visit);
    else if (value && typeof value === "object") {
      const node = value as Node;
      for (const v of asList(node[STORAGE])) {
        const id = (v as Node)?.["@id"];
        if (typeof id === "string") found.push(id);
      }
      if (node["@graph"]) visit(node["@graph"]);
    }
  };
  visit(await expand(JSON.parse(text), { base }));
  return found[0];
}

async function storageStatement(res: Response, base: string): Promise<string | undefined> {
  const text = await res.text();
  let found: string | undefined;
  if ((res.headers.get("content-type") ?? "").includes("json") || /^\s*[[{]/.test(text)) {
    try {
      found = await storageFromJsonLd(text, base);
    } catch {
      // not JSON-LD after all: the text search decides
    }
  }
  return found ?? STORAGE_TEXT.exec(text)?.[1];
}

/** The containers above a URL's path, nearest first, the origin's root last. */
export function containersAbove(url: string): string[] {
  const { origin, pathname } = new URL(url);
  const out: string[] = [];
  for (let i = pathname.lastIndexOf("/"); i >= 0; i = pathname.lastIndexOf("/", i - 1)) {
    out.push(`${origin}${pathname.slice(0, i + 1)}`);
    if (i === 0) break;
  }
  return out;
}

/** The nearest container above the WebID that calls itself a pim:Storage. */
async function storageAbove(webId: string, request: RequestFn): Promise<string | undefined> {
  for (const container of containersAbove(webId)) {
    try {
      const res = await request(container, { method: "HEAD", signal: AbortSignal.timeout(TIMEOUT_MS) });
      await res.body?.cancel();
      if (res.ok && hasLink(res.headers.get("link"), STORAGE_TYPE, "type")) return container;
    } catch {
      // an unreachable level says nothing; try the next one up
    }
  }
  return undefined;
}

/**
 * The profile's pim:storage, resolved against the profile and ending in "/";
 * without one the nearest container above the WebID typed pim:Storage; without
 * that the WebID's origin.
 */
export async function findStorageRoot(webId: string, request: RequestFn): Promise<StorageRoot> {
  const url = webId.split("#")[0];
  let res: Response;
  try {
    res = await request(url, {
      headers: { accept: `${JSON_LD}, ${TURTLE};q=0.8` },
      signal: AbortSignal.timeout(TIMEOUT_MS),
    });
  } catch (err) {
    return { ok: false, url, error: err instanceof Error ? err : new Error(String(err)) };
  }
  if (!res.ok) {
    await res.body?.cancel().catch(() => undefined);
    return { ok: false, url, status: res.status };
  }
  const base = res.url || url;
  let found: string | undefined;
  try {
    found = await storageStatement(res, base);
  } catch (err) {
    return { ok: false, url, error: err instanceof Error ? err : new Error(String(err)) };
  }
  if (found !== undefined) return { ok: true, root: withSlash(new URL(found, base).toString()) };
  const above = await storageAbove(url, request);
  return { ok: true, root: above ?? `${new URL(url).origin}/` };
}
