// A document's RDF form (the body of its pod resource) and the way back.
// Numbers, booleans and blank nodes need care: the pod holds typed literals,
// the document holds JSON values, and both must round-trip unchanged.

import { asList, canonize, compact, fromRDF, NQUADS, toRDF, XSD } from "../lib";

export type Doc = Record<string, unknown>;
type Context = Record<string, unknown>;

/** Members the database adds; never part of the RDF. */
export const DATABASE_MEMBERS = [
  "_id",
  "_rev",
  "_deleted",
  "_conflicts",
  "_attachments",
  "_revisions",
  "_revs_info",
  "_local_seq",
];

const NUMERIC = new Set([
  "integer",
  "decimal",
  "double",
  "float",
  "int",
  "long",
  "short",
  "byte",
  "nonNegativeInteger",
  "positiveInteger",
  "negativeInteger",
  "nonPositiveInteger",
  "unsignedInt",
  "unsignedLong",
]);
// Only these may hold values beyond the safe integers.
const FRACTIONAL = new Set(["decimal", "double", "float"]);

export function dropDatabaseMembers(doc: Doc): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(doc)) if (!DATABASE_MEMBERS.includes(k)) out[k] = v;
  return out;
}

/** The local name of an XML Schema datatype, or undefined for any other. */
function xsdName(type: unknown, context: Context): string | undefined {
  if (typeof type !== "string") return undefined;
  if (type.startsWith(XSD)) return type.slice(XSD.length);
  const colon = type.indexOf(":");
  if (colon > 0) {
    const prefix = type.slice(0, colon);
    const def = context[prefix];
    const ns = typeof def === "string" ? def : (def as Context | undefined)?.["@id"];
    if (ns === XSD) return type.slice(colon + 1);
  }
  return undefined;
}

interface Term {
  xsd?: string;
  id: boolean;
  container: boolean;
  reverse: boolean;
}

function term(context: Context, name: string): Term {
  const def = context[name];
  if (def === null || typeof def !== "object") return { id: false, container: false, reverse: false };
  const d = def as Context;
  const containers = asList(d["@container"]);
  return {
    xsd: xsdName(d["@type"], context),
    id: d["@type"] === "@id" || d["@type"] === "@vocab",
    container: containers.includes("@language") || containers.includes("@index"),
    reverse: d["@reverse"] !== undefined,
  };
}

/** Canonical decimal text without exponent: "12.0", "0.00000015". */
export function decimalText(n: number): string {
  const sign = n < 0 ? "-" : "";
  let s = Math.abs(n).toString();
  const e = s.indexOf("e");
  if (e >= 0) {
    const mantissa = s.slice(0, e);
    const exponent = Number(s.slice(e + 1));
    const dot = mantissa.indexOf(".");
    const digits = mantissa.replace(".", "");
    const point = (dot < 0 ? mantissa.length : dot) + exponent;
    if (point <= 0) s = `0.${"0".repeat(-point)}${digits}`;
    else if (point >= digits.length) s = `${digits}${"0".repeat(point - digits.length)}`;
    else s = `${digits.slice(0, point)}.${digits.slice(point)}`;
  }
  if (!s.includes(".")) s += ".0";
  return sign + s;
}

function typeDecimals(value: unknown, context: Context, decimal: boolean): unknown {
  if (Array.isArray(value)) return value.map((v) => typeDecimals(v, context, decimal));
  if (typeof value === "number") {
    return decimal && Number.isFinite(value) ? { "@value": decimalText(value), "@type": `${XSD}decimal` } : value;
  }
  if (value !== null && typeof value === "object") {
    const o = value as Doc;
    if ("@value" in o) return o;
    if ("@list" in o) return { ...o, "@list": typeDecimals(o["@list"], context, decimal) };
    return typeNode(o, context);
  }
  return value;
}

function typeNode(node: Doc, context: Context): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(node)) {
    const t = term(context, k);
    // A reverse field's value is made from the items that point here; a copy
    // written into this item (an agent's, an import's) is not its data.
    if (t.reverse) continue;
    out[k] = k.startsWith("@") || t.container ? v : typeDecimals(v, context, t.xsd === "decimal");
  }
  return out;
}

/** The document's RDF in N-Quads; empty when its "@id" is not a usable IRI. */
export async function toRdf(doc: Doc, context: Context): Promise<string> {
  const node = dropDatabaseMembers(doc);
  if (node["@id"] === undefined && typeof doc._id === "string") node["@id"] = doc._id;
  const input = { "@context": context, "@graph": [typeNode(node, context)] };
  return (await toRDF(input, { format: NQUADS, safe: false })) as string;
}

/** Rewrites `\UXXXXXXXX` escapes, which the parser does not take above U+FFFF. */
export function rewriteLongEscapes(text: string): string {
  return text.replace(/(\\+)U([0-9A-Fa-f]{8})/g, (whole, slashes: string, hex: string) => {
    if (slashes.length % 2 === 0) return whole;
    const lead = slashes.slice(1);
    const cp = parseInt(hex, 16);
    if (cp > 0x10ffff) return whole;
    return cp > 0xffff ? lead + String.fromCodePoint(cp) : `${lead}\\u${hex.slice(4)}`;
  });
}

function isBlank(id: unknown): id is string {
  return typeof id === "string" && id.startsWith("_:");
}

function fold(value: unknown, blanks: Map<string, Doc>, seen: Set<string>, idTerm: boolean, context: Context): unknown {
  if (Array.isArray(value)) return value.map((v) => fold(v, blanks, seen, idTerm, context));
  if (idTerm && isBlank(value) && blanks.has(value) && !seen.has(value)) {
    return foldNode(blanks.get(value)!, blanks, new Set(seen).add(value), context, true);
  }
  if (value === null || typeof value !== "object") return value;
  const o = value as Doc;
  const keys = Object.keys(o);
  if (keys.length === 1 && isBlank(o["@id"]) && blanks.has(o["@id"]) && !seen.has(o["@id"])) {
    const id = o["@id"];
    return foldNode(blanks.get(id)!, blanks, new Set(seen).add(id), context, true);
  }
  if ("@value" in o) return o;
  if ("@list" in o) return { ...o, "@list": fold(o["@list"], blanks, seen, idTerm, context) };
  return foldNode(o, blanks, seen, context, false);
}

function foldNode(node: Doc, blanks: Map<string, Doc>, seen: Set<string>, context: Context, dropId: boolean): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(node)) {
    if (k === "@id" && dropId) continue;
    const t = term(context, k);
    out[k] = k.startsWith("@") || t.container ? v : fold(v, blanks, seen, t.id, context);
  }
  return out;
}

function typedValue(text: unknown, name: string | undefined): unknown {
  if (typeof text !== "string" || name === undefined) return undefined;
  if (name === "boolean") return text === "true" || text === "1";
  if (!NUMERIC.has(name) || text.trim() === "") return undefined;
  const n = Number(text);
  if (Number.isNaN(n)) return undefined;
  if (!FRACTIONAL.has(name) && !Number.isSafeInteger(n)) return undefined;
  return n;
}

function untype(value: unknown, context: Context, fieldType: string | undefined): unknown {
  if (Array.isArray(value)) return value.map((v) => untype(v, context, fieldType));
  if (typeof value === "string") return typedValue(value, fieldType) ?? value;
  if (value === null || typeof value !== "object") return value;
  const o = value as Doc;
  if ("@value" in o) {
    if (Object.keys(o).length === 2 && "@type" in o) return typedValue(o["@value"], xsdName(o["@type"], context)) ?? o;
    return o;
  }
  if ("@list" in o) return { ...o, "@list": untype(o["@list"], context, fieldType) };
  return untypeNode(o, context);
}

function untypeNode(node: Doc, context: Context): Doc {
  const out: Doc = {};
  for (const [k, v] of Object.entries(node)) {
    const t = term(context, k);
    out[k] = k.startsWith("@") || t.container ? v : untype(v, context, t.xsd);
  }
  return out;
}

/** Turns N-Quads into documents under the given context. */
export async function fromRdf(nquads: string, context: Context): Promise<Doc[]> {
  const expanded = await fromRDF(rewriteLongEscapes(nquads), { format: NQUADS });
  const compacted: Doc = await compact(expanded, context);
  let nodes: Doc[];
  if (Array.isArray(compacted["@graph"])) nodes = compacted["@graph"] as Doc[];
  else {
    const { "@context": _, ...node } = compacted;
    nodes = Object.keys(node).length > 0 ? [node] : [];
  }
  const blanks = new Map<string, Doc>();
  for (const n of nodes) if (isBlank(n["@id"])) blanks.set(n["@id"] as string, n);
  return nodes
    .filter((n) => !isBlank(n["@id"]))
    .map((n) => untypeNode(foldNode(n, blanks, new Set(), context, false), context));
}

async function canonical(nquads: string): Promise<string> {
  return canonize(rewriteLongEscapes(nquads), {
    inputFormat: NQUADS,
    format: NQUADS,
    // RDFC-1.0 is the standardised name of URDNA2015.
    canonizeOptions: { algorithm: "RDFC-1.0" },
  });
}

/** Whether two N-Quads texts describe the same document; any error counts as different. */
export async function isomorphic(a: string, b: string): Promise<boolean> {
  try {
    return (await canonical(a)) === (await canonical(b));
  } catch {
    return false;
  }
}
