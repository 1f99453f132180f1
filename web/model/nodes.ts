// Reading the plain JSON of a model document: its graph, its nodes by type and
// id, and references that are either an id or a node object with "@id" (as
// JSON-LD framing embeds them).

export type ModelNode = { "@id"?: unknown; "@type"?: unknown } & Record<string, unknown>;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The id a reference names: the string itself, or an object's "@id". */
export function refId(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (isObject(value) && typeof value["@id"] === "string") return value["@id"];
  return undefined;
}

/** Whether a node's "@type" is the given type or an array holding it. */
export function hasType(node: unknown, type: string): boolean {
  if (!isObject(node)) return false;
  const t = node["@type"];
  return t === type || (Array.isArray(t) && t.includes(type));
}

/** The nodes of a document's "@graph"; none when it has no such array. */
export function graphNodes(doc: unknown): ModelNode[] {
  if (!isObject(doc) || !Array.isArray(doc["@graph"])) return [];
  return doc["@graph"].filter(isObject) as ModelNode[];
}

export function findNode(nodes: readonly ModelNode[], type: string, id: string): ModelNode | undefined {
  return nodes.find((n) => n["@id"] === id && hasType(n, type));
}
