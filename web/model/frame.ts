// A Type of a model with its Field nodes embedded, as the item screens read it.

import type { ModelDoc, TypeNode } from "./model";
import { graphNodes, hasType } from "./nodes";
import { frame } from "./processor";

/**
 * The model document without the other Type nodes. Relation ranges name Type
 * nodes, so framing the whole document with `@embed` `@always` embeds every
 * type reachable through every relation, fields and all (over a megabyte for
 * one professional-services type); without them a range stays the type's id.
 */
export function framingInput(doc: ModelDoc, typeId: string): ModelDoc {
  return {
    "@context": doc["@context"],
    "@graph": graphNodes(doc).filter((n) => !hasType(n, "Type") || n["@id"] === typeId),
  };
}

/**
 * Frames the model on one type id, embedding its Field nodes. A type without
 * a Type node stands for itself, as in the model's type list.
 */
export async function frameType(doc: ModelDoc, typeId: string): Promise<TypeNode> {
  const { "@context": _, ...framed } = await frame(framingInput(doc, typeId), {
    "@context": doc["@context"],
    "@id": typeId,
    "@embed": "@always",
  });
  // Framing also matches a node that is only referred to (such as a listed
  // type id with no node), so the type is checked too.
  if (framed["@id"] === typeId && hasType(framed, "Type")) return framed as TypeNode;
  return { "@id": typeId, "@type": "Type", label: typeId, pluralLabel: typeId, fields: [] };
}
