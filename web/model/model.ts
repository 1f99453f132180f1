// A Site Model document: its header, validation, types and fields.

import { asList } from "../lib";
import { humanise } from "./label";
import { findNode, graphNodes, hasType, refId, type ModelNode } from "./nodes";

/** A parsed model file: `"@context"` and a flat `"@graph"`. */
export interface ModelDoc {
  "@context"?: unknown;
  "@graph"?: unknown;
}

export interface OntologyNode extends ModelNode {
  label?: string;
  types?: string[];
  config?: string[];
  version?: string;
  vocab?: string;
  updates?: string;
}

export interface TypeNode extends ModelNode {
  "@id": string;
  label?: string;
  pluralLabel?: string;
  /** Field ids, or Field nodes once framed. */
  fields?: unknown;
}

/** A field as the screens use it: always with a label. */
export interface Field extends ModelNode {
  "@id": string;
  label: string;
  range?: string | string[];
  render?: string;
  multiple?: boolean;
  ordered?: boolean;
  translatable?: boolean;
  required?: boolean;
  default?: unknown;
  reverseOf?: string;
  options?: string[];
  placeholder?: string;
  liftsRefsTo?: string;
}

/** The header: the first graph node whose "@type" is `Ontology`. */
export function modelHeader(doc: unknown): OntologyNode | undefined {
  return graphNodes(doc).find((n) => hasType(n, "Ontology")) as OntologyNode | undefined;
}

function isFilled(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

/** The problems of a model file, in order; empty when it is valid. */
export function validateModel(doc: unknown, expectedId?: string): string[] {
  const header = modelHeader(doc);
  if (!header) return ["no Ontology node in @graph"];
  const problems: string[] = [];
  const id = header["@id"];
  if (!isFilled(id)) problems.push("the Ontology node has no @id");
  else if (expectedId !== undefined && id !== expectedId) {
    problems.push(`the package's ontology is "${id}", isn't "${expectedId}"`);
  }
  for (const member of ["version", "vocab", "updates"] as const) {
    if (!isFilled(header[member])) problems.push(`the Ontology node has no ${member}`);
  }
  return problems;
}

function idList(value: unknown): string[] {
  return asList(value).filter((v): v is string => typeof v === "string");
}

/**
 * The types a site lists as its sections, in order. A listed id without a Type
 * node stands for itself; a model that is not loaded has no types.
 */
export function typesOf(doc: ModelDoc | null | undefined): TypeNode[] {
  const nodes = graphNodes(doc);
  const header = modelHeader(doc);
  if (!header) return [];
  return idList(header.types).map(
    (id) => (findNode(nodes, "Type", id) as TypeNode | undefined) ?? { "@id": id, "@type": "Type", label: id, pluralLabel: id },
  );
}

// Members naming another node; framing embeds those nodes, the screens want their ids.
const REFERENCE_MEMBERS = ["reverseOf", "liftsRefsTo"] as const;

function asField(node: ModelNode & { "@id": string }): Field {
  const field: Record<string, unknown> = { ...node };
  if (!isFilled(field.label)) field.label = humanise(node["@id"]);
  if (field.range !== undefined) {
    field.range = Array.isArray(field.range) ? field.range.map((r) => refId(r) ?? r) : (refId(field.range) ?? field.range);
  }
  for (const member of REFERENCE_MEMBERS) {
    if (field[member] !== undefined) field[member] = refId(field[member]) ?? field[member];
  }
  return field as Field;
}

/** The fields of a Type node, in order, each with a label. */
export function fieldsOfType(type: TypeNode): Field[] {
  const out: Field[] = [];
  for (const entry of asList(type.fields)) {
    if (typeof entry === "string") out.push({ "@id": entry, label: humanise(entry) });
    else if (entry && typeof entry === "object" && typeof (entry as ModelNode)["@id"] === "string") {
      out.push(asField(entry as ModelNode & { "@id": string }));
    }
  }
  return out;
}

/** The fields of a site's settings, in order: the header's `config`. */
export function settingsFields(doc: ModelDoc | null | undefined): Field[] {
  const header = modelHeader(doc);
  if (!header) return [];
  const nodes = graphNodes(doc);
  return idList(header.config).map((id) => {
    const node = findNode(nodes, "Field", id);
    return node ? asField(node as ModelNode & { "@id": string }) : { "@id": id, label: id };
  });
}

/** Whether the field's values are type ids (range `@type` or `./@type`). */
export function isTypeRange(field: { range?: unknown }): boolean {
  const range = refId(field.range);
  return range === "@type" || range === "./@type";
}
