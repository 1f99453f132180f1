// JSON-LD contexts: the one every model file carries, and the one generated
// from a model for a site's documents.

import { settings } from "../host";
import { XSD } from "../lib";
import { isTypeRange } from "./model";
import { hasType, refId } from "./nodes";
import { isTranslatable } from "./render";

export type TermDefinition = Record<string, unknown>;
export type Context = Record<string, unknown>;

function origin(given?: string): string {
  return given ?? settings().vocabularyOrigin;
}

/** The `"@context"` of every model file. */
export function modelFileContext(vocabularyOrigin?: string): Context {
  const vocab = `${origin(vocabularyOrigin)}/vocab`;
  return {
    "@base": vocab,
    "@vocab": "#",
    xsd: XSD,
    types: { "@type": "@id" },
    fields: { "@type": "@id" },
    range: { "@id": `${vocab}#range`, "@type": "@id" },
    reverseOf: { "@id": `${vocab}#reverseOf`, "@type": "@id" },
    render: { "@id": `${vocab}#render`, "@type": "@id" },
  };
}

/** The IRI a model header's `vocab` holds, by which builders name the model. */
export function modelVocab(modelId: string, vocabularyOrigin?: string): string {
  return `${origin(vocabularyOrigin)}/vocab/${modelId}#`;
}

function siteBase(modelId: string, vocabularyOrigin?: string): string {
  return `${origin(vocabularyOrigin)}/vocab/${modelId}/`;
}

function termDefinition(field: Record<string, unknown>, term: string): TermDefinition {
  if (field.reverseOf !== undefined && field.reverseOf !== null) {
    return { "@reverse": refId(field.reverseOf) ?? field.reverseOf };
  }
  const def: TermDefinition = { "@id": term };
  const range = refId(field.range);
  if (isTranslatable(field)) {
    def["@container"] = field.multiple === true ? ["@language", "@set"] : "@language";
  } else if (range === "xsd:string") {
    // plain strings need no coercion
  } else if (range !== undefined && range.startsWith("xsd:")) {
    def["@type"] = range;
  } else if (isTypeRange(field)) {
    // Type ids, like the items' own "@type"s, expand against the vocabulary.
    def["@type"] = "@vocab";
  } else {
    def["@type"] = "@id";
  }
  if (field.multiple === true && def["@container"] === undefined) {
    def["@container"] = field.ordered === true ? "@list" : "@set";
  }
  return def;
}

/** The context of a site's documents, made from its model's graph and id. */
export function generateContext(graph: unknown, modelId: string, vocabularyOrigin?: string): Context {
  if (!Array.isArray(graph)) throw new Error("generateContext: graph must be an array");
  const context: Context = { "@base": siteBase(modelId, vocabularyOrigin), "@vocab": "#", xsd: XSD };
  for (const node of graph) {
    if (!hasType(node, "Field")) continue;
    const term = (node as Record<string, unknown>)["@id"];
    // A keyword-like id would make the whole context invalid.
    if (typeof term !== "string" || term === "" || term.startsWith("@")) continue;
    context[term] = termDefinition(node as Record<string, unknown>, term);
  }
  return context;
}

/** The context of a site whose model is not loaded. */
export function fallbackContext(modelId?: string | null, vocabularyOrigin?: string): Context {
  return { "@base": siteBase(modelId || "site", vocabularyOrigin), "@vocab": "#" };
}
