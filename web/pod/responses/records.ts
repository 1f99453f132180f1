// Responses as the inbox holds them: finding the response node in a member's
// JSON-LD, its keys by local name, and the record the Responses screen lists.
import { settings } from "../../host";
import { asList } from "../../lib";

export type ResponseNode = Record<string, unknown>;
export type Scalar = string | number | boolean;

/** The vocabulary enquiries are written in. */
export function professionalServicesVocab(): string {
  return `${settings().vocabularyOrigin}/vocab/professional-services/#`;
}

/** A key written as a full vocabulary IRI of any model, read by its local name. */
function localName(key: string): string {
  const vocab = `${settings().vocabularyOrigin}/vocab/`;
  if (!key.startsWith(vocab)) return key;
  const hash = key.indexOf("/#", vocab.length);
  return hash < 0 ? key : key.slice(hash + 2);
}

const RESPONSE_TYPES = ["Enquiry", "Submission"];

function isResponseType(type: unknown): boolean {
  const vocab = professionalServicesVocab();
  return (Array.isArray(type) ? type : [type]).some(
    (t) => typeof t === "string" && RESPONSE_TYPES.some((name) => t === name || t === vocab + name),
  );
}

function withLocalKeys(node: Record<string, unknown>): ResponseNode {
  const out: ResponseNode = {};
  for (const [key, value] of Object.entries(node)) {
    const name = localName(key);
    // A short key and a full one for the same field: keep the first met.
    if (!(name in out)) out[name] = value;
  }
  return out;
}

function nodesOf(json: unknown): Record<string, unknown>[] {
  const list: unknown[] = Array.isArray(json)
    ? json
    : json && typeof json === "object"
      ? Array.isArray((json as Record<string, unknown>)["@graph"])
        ? ((json as Record<string, unknown>)["@graph"] as unknown[])
        : [json]
      : [];
  return list.filter((c): c is Record<string, unknown> => !!c && typeof c === "object" && !Array.isArray(c));
}

/** Where statements about a node go: its own id, or the member itself for a node without one. */
export function subjectOf(url: string, node: ResponseNode | null | undefined): string {
  const id = node?.["@id"];
  if (typeof id !== "string" || id === "" || id.startsWith("_:")) return url;
  try {
    return new URL(id, url).toString();
  } catch {
    return url;
  }
}

const OWN_FIELDS = ["status", "note", "receivedAt"];

function names(id: unknown, url: string): boolean {
  if (typeof id !== "string" || id.startsWith("_:")) return false;
  try {
    return new URL(id, url).toString() === url;
  } catch {
    return false;
  }
}

/**
 * The first node of an array, of `@graph`, or the object itself whose type is
 * a response type. A response posted without an id takes what this
 * application wrote about the member (`url`) as its own.
 */
export function findResponseNode(json: unknown, url?: string): ResponseNode | undefined {
  const nodes = nodesOf(json);
  const found = nodes.find((n) => isResponseType(n["@type"]));
  if (!found) return undefined;
  const node = withLocalKeys(found);
  if (url === undefined || subjectOf(url, node) !== url) return node;
  for (const other of nodes) {
    if (other === found || !names(other["@id"], url)) continue;
    const about = withLocalKeys(other);
    for (const key of OWN_FIELDS) if (node[key] === undefined && about[key] !== undefined) node[key] = about[key];
  }
  return node;
}

/** None, the first of a list read again, an object's `@value`, or the value itself. */
export function readValue(value: unknown): Scalar | undefined {
  if (value === undefined || value === null) return undefined;
  if (Array.isArray(value)) return readValue(value[0]);
  if (typeof value === "object") {
    const inner = (value as Record<string, unknown>)["@value"];
    return inner === undefined ? undefined : readValue(inner);
  }
  return typeof value === "string" || typeof value === "number" || typeof value === "boolean" ? value : undefined;
}

/** A value as text, for statements and status labels; none when it reads as none. */
export function readText(value: unknown): string | undefined {
  const v = readValue(value);
  return v === undefined ? undefined : String(v);
}

/** Ids given as strings or as objects with `@id`, empties left out. */
export function idsOf(value: unknown): string[] {
  return asList(value).flatMap((v) => {
    if (typeof v === "string") return v ? [v] : [];
    const id = v && typeof v === "object" ? (v as Record<string, unknown>)["@id"] : undefined;
    return typeof id === "string" && id ? [id] : [];
  });
}

function elementText(v: unknown): string | undefined {
  if (typeof v === "string") return v || undefined;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  if (v && typeof v === "object") {
    const o = v as Record<string, unknown>;
    const inner = o["@value"] ?? o["@id"];
    return inner === undefined || inner === null || inner === "" ? undefined : String(inner);
  }
  return undefined;
}

/** A list of its elements' texts (one element stands alone), other values read as one. */
function formValue(value: unknown): Scalar | string[] | undefined {
  if (!Array.isArray(value)) return readValue(value);
  const texts = value.map(elementText).filter((t): t is string => t !== undefined);
  if (texts.length === 0) return undefined;
  return texts.length === 1 ? texts[0] : texts;
}

export interface EnquiryFields {
  name?: Scalar;
  email?: Scalar;
  phone?: Scalar;
  message?: Scalar;
  preferredTimes?: Scalar;
  sourcePage?: Scalar;
  consent?: Scalar;
  sentAt?: Scalar;
  regarding: string[];
}

export interface EnquiryRecord {
  url: string;
  receivedAt: string;
  status?: string;
  note?: string;
  fields: EnquiryFields;
  /** For a response to one of the site's Form items: its id, and every form value by key. */
  formId?: string;
  values?: Record<string, Scalar | string[]>;
}

const SCALAR_FIELDS = ["name", "email", "phone", "message", "preferredTimes", "sourcePage", "consent", "sentAt"] as const;
const NOT_FORM_VALUES = new Set(["@id", "@type", "sourceForm", "sentAt", "receivedAt", "status", "note", "sourcePage", "consent"]);

export function enquiryRecord(url: string, node: ResponseNode, receivedAt: string, status?: string, note?: string): EnquiryRecord {
  const fields: EnquiryFields = { regarding: idsOf(node.regarding) };
  for (const key of SCALAR_FIELDS) {
    const value = readValue(node[key]);
    if (value !== undefined) fields[key] = value;
  }
  const record: EnquiryRecord = { url, receivedAt, fields };
  if (status !== undefined) record.status = status;
  if (note !== undefined) record.note = note;
  const formId = idsOf(node.sourceForm)[0];
  if (formId !== undefined) {
    record.formId = formId;
    const values: Record<string, Scalar | string[]> = {};
    for (const [key, value] of Object.entries(node)) {
      if (NOT_FORM_VALUES.has(key)) continue;
      const read = formValue(value);
      if (read !== undefined && read !== "") values[key] = read;
    }
    record.values = values;
  }
  return record;
}

/** The node's `receivedAt` texts, earliest first; none when it has none. */
export function earliestReceivedAt(node: ResponseNode): string | undefined {
  const list = Array.isArray(node.receivedAt) ? node.receivedAt : [node.receivedAt];
  const texts = list.map((v) => readText(v)).filter((t): t is string => !!t);
  const time = (t: string) => {
    const ms = Date.parse(t);
    return Number.isNaN(ms) ? Infinity : ms;
  };
  return texts.sort((a, b) => time(a) - time(b) || (a < b ? -1 : a > b ? 1 : 0))[0];
}
