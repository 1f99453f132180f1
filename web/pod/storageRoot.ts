// The pod storage root, read afresh from the WebID profile on every call.
import jsonld from "jsonld";
import { authFetch } from "./auth";
import type { RequestFn } from "./containerTree";

const STORAGE = "http://www.w3.org/ns/pim/space#storage";
// Turtle with a prefix (pim:, space:) or the full IRI, then the object IRI.
const STORAGE_TEXT = /(?:pim:storage|space:storage|<http:\/\/www\.w3\.org\/ns\/pim\/space#storage>)\s*<([^>]*)>/;

type Node = Record<string, unknown>;

function nodesOf(expanded: unknown): Node[] {
  const out: Node[] = [];
  const visit = (value: unknown) => {
    if (Array.isArray(value)) value.forEach(visit);
    else if (value && typeof value === "object") {
      const node = value as Node;
      out.push(node);
      if (node["@graph"]) visit(node["@graph"]);
    }
  };
  visit(expanded);
  return out;
}

async function storageFromJsonLd(text: string, base: string): Promise<string | undefined> {
  const expanded = await jsonld.expand(JSON.parse(text), { base });
  for (const node of nodesOf(expanded)) {
    const values = node[STORAGE];
    if (!Array.isArray(values)) continue;
    for (const v of values) {
      const id = (v as Node)?.["@id"];
      if (typeof id === "string") return id;
    }
  }
  return undefined;
}

function withSlash(url: string): string {
  return url.endsWith("/") ? url : `${url}/`;
}

export async function podStorageRoot(
  webId: string,
  options: { strict?: boolean; fetch?: RequestFn } = {},
): Promise<string> {
  const request = options.fetch ?? authFetch;
  const fallback = `${new URL(webId).origin}/`;
  try {
    const res = await request(webId, { headers: { Accept: "application/ld+json, text/turtle;q=0.8" } });
    if (!res.ok) throw new Error(`couldn't read your WebID profile (${res.status})`);
    const text = await res.text();
    const base = res.url || webId;
    let found: string | undefined;
    const type = res.headers.get("content-type") ?? "";
    if (type.includes("json") || /^\s*[[{]/.test(text)) {
      try {
        found = await storageFromJsonLd(text, base);
      } catch (err) {
        console.warn("[pod] profile is not readable JSON-LD", err);
      }
    }
    found ??= STORAGE_TEXT.exec(text)?.[1];
    if (found !== undefined) return withSlash(new URL(found, base).toString());
    return fallback;
  } catch (err) {
    if (options.strict) throw err;
    console.warn("[pod] storage root discovery failed", err);
    return fallback;
  }
}
