// The build graph: everything a builder knows of a site, as one JSON-LD
// document under the site's context. Pure: it never reads or writes a store.
import { generateContext, settingsFields, type Context, type ModelDoc } from "../model";

export type GraphNode = Record<string, unknown>;

export interface BuildGraph {
  "@context": Context;
  "@graph": GraphNode[];
}

export interface ProjectionInput {
  /** The site's documents as listed, in the store's id order. */
  documents: readonly GraphNode[];
  modelId: string;
  /** The registered model's `@graph`; undefined while the model is not loaded. */
  modelGraph: unknown;
  /** Absolute, ending in "/". */
  siteUrl: string;
}

const isSiteDocument = (doc: GraphNode) => doc["@type"] === "Config";

function languageTags(stored: unknown): string[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter((tag): tag is string => typeof tag === "string" && tag !== "");
}

/** The default language first, then the other distinct stored tags, sorted. */
export function siteLanguages(site: GraphNode): { defaultLanguage: string; languages: string[] } {
  const stored = site.defaultLanguage;
  const defaultLanguage = typeof stored === "string" && stored !== "" ? stored : "en";
  const others = [...new Set(languageTags(site.languages))].filter((tag) => tag !== defaultLanguage).sort();
  return { defaultLanguage, languages: [defaultLanguage, ...others] };
}

function siteNode(site: GraphNode, model: ModelDoc, siteUrl: string): GraphNode {
  const node: GraphNode = { ...site, siteUrl, ...siteLanguages(site) };
  for (const field of settingsFields(model)) {
    const fallback = field.default;
    if (Object.hasOwn(node, field["@id"]) || fallback === undefined || fallback === null) continue;
    // A copy: the graph shares no value with the model.
    node[field["@id"]] = structuredClone(fallback);
  }
  return node;
}

/** Throws "generateContext: graph must be an array" while the model is not loaded. */
export function projectSite({ documents, modelId, modelGraph, siteUrl }: ProjectionInput): BuildGraph {
  const context = generateContext(modelGraph, modelId);
  const model: ModelDoc = { "@graph": modelGraph as ModelDoc["@graph"] };
  const nodes: GraphNode[] = [];
  for (const doc of documents) {
    if (isSiteDocument(doc)) nodes.push(siteNode(doc, model, siteUrl));
    else if (!doc.draft) nodes.push(doc);
  }
  return { "@context": context, "@graph": nodes };
}

/** The graph as the package build and the graph dump take it; indented for the dump. */
export function graphText(graph: BuildGraph, indent?: number): string {
  return JSON.stringify(graph, null, indent);
}
