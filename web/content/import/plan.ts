// What importing a JSON-LD graph into a site would do: the graph read under
// the site's context, its blank nodes given item ids, and each node sorted
// into a new document, a replacement of a stored one, the site's settings or
// a skipped node with its reason.

import { asList, compact, flatten } from "../../lib";
import type { Context } from "../../model";
import type { Doc } from "../../store";
import { foldFullIriKeys } from "../folding";
import { isGraphValue, NOT_A_GRAPH } from "./parse";

export interface Replacement {
  /** The imported document. */
  doc: Doc;
  /** The stored document of the same id it merges into. */
  existing: Doc;
}

export interface Skipped {
  doc: Doc;
  reason: string;
}

export interface ImportPlan {
  create: Doc[];
  replace: Replacement[];
  skipped: Skipped[];
  /** Members to merge into the site document. */
  settings?: Doc;
}

export interface ImportSite {
  siteId: string;
  /** The site's context: generated from its model, else the fallback. */
  context: Context;
  /** The ids of every Type of the site's model, listed or not. */
  typeIds: Iterable<string>;
  /** The site's documents as listed. */
  docs: readonly Doc[];
}

export const SITE_SETTINGS = "site settings";
export const NO_TYPE = "no type";
export const unknownType = (types: string[]) => `unknown type ${types.join(", ")}`;

// Members of a site document an import never sets: the model pin, the
// builder and publishing state, and when the site was made.
const NOT_SETTINGS = new Set([
  "@id",
  "@type",
  "ontology",
  "ontologyVersion",
  "ontologyUrl",
  "ontologyIntegrity",
  "builder",
  "public",
  "published",
  "created",
  "siteUrl",
]);

const BLANK = "_:";

type Json = unknown;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Every string of a value (never inside a context) replaced as `swap` says. */
function mapStrings(value: Json, swap: (s: string) => string): Json {
  if (typeof value === "string") return swap(value);
  if (Array.isArray(value)) return value.map((v) => mapStrings(v, swap));
  if (!isObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[k] = k === "@context" ? v : mapStrings(v, swap);
  return out;
}

/** The blank ids a value uses as `"@id"`, at any depth. */
function blankIds(value: Json, into = new Set<string>()): Set<string> {
  if (Array.isArray(value)) for (const v of value) blankIds(v, into);
  else if (isObject(value)) {
    for (const [k, v] of Object.entries(value)) {
      if (k === "@context") continue;
      if (k === "@id" && typeof v === "string" && v.startsWith(BLANK)) into.add(v);
      else blankIds(v, into);
    }
  }
  return into;
}

/**
 * Gives each blank id a new item id, swapping it wherever a string equals it.
 * Flattening would rename the file's own blank ids, so they are swapped before
 * it, for marks no processing changes, and the marks for the bare ids after.
 */
class BlankIds {
  private readonly marks = new Map<string, string>();

  mark(input: Json): Json {
    const ids = new Map([...blankIds(input)].map((id) => [id, this.mint()]));
    return ids.size === 0 ? input : mapStrings(input, (s) => ids.get(s) ?? s);
  }

  /** The nodes with marks and the blank ids `issued` (by flattening) as item ids. */
  unmark(nodes: Json, issued: Set<string>): Json {
    const ids = new Map([...issued].map((id) => [id, this.mint()]));
    return mapStrings(nodes, (s) => this.marks.get(s) ?? this.marks.get(ids.get(s) ?? "") ?? s);
  }

  private mint(): string {
    const id = crypto.randomUUID();
    const mark = `urn:uuid:${id}`;
    this.marks.set(mark, id);
    return mark;
  }
}

/** The graph as one JSON-LD document under the site's context, unless it brings its own. */
function normalised(graph: Record<string, unknown> | unknown[], context: Context): Record<string, unknown> {
  if (Array.isArray(graph)) return { "@context": context, "@graph": graph };
  if (Object.hasOwn(graph, "@context")) return graph;
  return { "@context": context, "@graph": Object.hasOwn(graph, "@graph") ? asList(graph["@graph"]) : [graph] };
}

function nodesOf(compacted: Record<string, unknown>): Doc[] {
  const { "@context": _, ...single } = compacted;
  const nodes = Object.hasOwn(compacted, "@graph") ? asList(compacted["@graph"]) : Object.keys(single).length > 0 ? [single] : [];
  return nodes.filter(isObject);
}

function containersOf(context: Context, term: string): string[] {
  const def = context[term];
  return isObject(def) ? (asList(def["@container"]).filter((c) => typeof c === "string") as string[]) : [];
}

/** A language map holding only a value of no language as that value, also inside lists. */
function withoutNoneMaps(value: Json): Json {
  if (Array.isArray(value)) return value.map(withoutNoneMaps);
  if (isObject(value)) {
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === "@none") return withoutNoneMaps(value["@none"]);
  }
  return value;
}

/** A compacted node as a document: short names, plain values, lists where the term keeps a set or a list. */
function asDocument(node: Doc, context: Context): Doc {
  const out: Doc = {};
  for (const [key, raw] of Object.entries(foldFullIriKeys(node))) {
    // Members of the store's own ("_rev" and the like) never come from a file.
    if (key.startsWith("_")) continue;
    let value = key.startsWith("@") ? raw : withoutNoneMaps(raw);
    const containers = containersOf(context, key);
    const listed = containers.includes("@set") || containers.includes("@list");
    if (listed && !(containers.includes("@language") && isObject(value))) value = asList(value);
    out[key] = value;
  }
  return out;
}

function isEmptyNode(doc: Doc): boolean {
  return Object.keys(doc).every((k) => k === "@id");
}

function typesOf(doc: Doc): string[] {
  return asList(doc["@type"]).filter((t): t is string => typeof t === "string");
}

function settingsOf(doc: Doc): Doc {
  return Object.fromEntries(Object.entries(doc).filter(([k]) => !NOT_SETTINGS.has(k)));
}

/** The documents a graph holds, read under the site's context, each with an item id. */
export async function importedDocuments(graph: unknown, context: Context): Promise<Doc[]> {
  if (!isGraphValue(graph)) throw new Error(NOT_A_GRAPH);
  const ids = new BlankIds();
  const flat = await flatten(ids.mark(normalised(graph, context)));
  const compacted = await compact(flat, context);
  const nodes = ids.unmark(nodesOf(compacted), blankIds(flat)) as Doc[];
  return nodes
    .map((node) => asDocument(node, context))
    .filter((doc) => !isEmptyNode(doc))
    .map((doc) => (typeof doc["@id"] === "string" && doc["@id"] !== "" ? doc : { "@id": crypto.randomUUID(), ...doc }));
}

function classify(docs: Doc[], site: ImportSite): ImportPlan {
  const modelTypes = new Set(site.typeIds);
  const stored = new Map(site.docs.map((d) => [d["@id"], d]));
  const plan: ImportPlan = { create: [], replace: [], skipped: [] };
  for (const doc of docs) {
    const types = typesOf(doc);
    if (types.includes("Config")) {
      const settings = settingsOf(doc);
      if (Object.keys(settings).length === 0) plan.skipped.push({ doc, reason: SITE_SETTINGS });
      else plan.settings = settings;
    } else if (doc["@id"] === site.siteId) {
      plan.skipped.push({ doc, reason: SITE_SETTINGS });
    } else if (types.some((t) => modelTypes.has(t))) {
      const existing = stored.get(doc["@id"]);
      if (existing) plan.replace.push({ doc, existing });
      else plan.create.push(doc);
    } else {
      plan.skipped.push({ doc, reason: types.length > 0 ? unknownType(types) : NO_TYPE });
    }
  }
  return plan;
}

/** What importing the graph into the site would do, or the processor's reason it cannot be read. */
export async function planImport(graph: unknown, site: ImportSite): Promise<ImportPlan | { error: string }> {
  let docs: Doc[];
  try {
    docs = await importedDocuments(graph, site.context);
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
  return classify(docs, site);
}

/** How many documents the import writes (settings not counted). */
export function importCount(plan: ImportPlan): number {
  return plan.create.length + plan.replace.length;
}

/** Whether the import would write anything at all. */
export function hasWork(plan: ImportPlan): boolean {
  return importCount(plan) > 0 || plan.settings !== undefined;
}
