// The one JSON-LD processor of the application. Every call runs with a
// document loader that refuses remote documents: contexts we rely on are
// self-contained, so a remote "@context" can only come from outside input
// (a profile, a container listing, an import) and must never cause a request.

import processor from "jsonld";

export type JsonObject = Record<string, unknown>;
/** Processor options; `documentLoader` is always replaced by the refusing one. */
export type Options = Record<string, unknown>;

export async function refuseRemoteDocuments(url: string): Promise<never> {
  throw new Error(`remote JSON-LD documents are not loaded: ${url}`);
}

// The published types lag the library (no canonize, no flatten options); this
// is the part of its surface we call.
interface Processor {
  expand(input: unknown, options: Options): Promise<unknown>;
  compact(input: unknown, context: unknown, options: Options): Promise<unknown>;
  flatten(input: unknown, context: unknown, options: Options): Promise<unknown>;
  frame(input: unknown, frame: unknown, options: Options): Promise<unknown>;
  toRDF(input: unknown, options: Options): Promise<unknown>;
  fromRDF(dataset: unknown, options: Options): Promise<unknown>;
  canonize(input: unknown, options: Options): Promise<unknown>;
}

const jsonld = processor as unknown as Processor;

function offline(options: Options = {}): Options {
  return { ...options, documentLoader: refuseRemoteDocuments };
}

export async function expand(input: unknown, options?: Options): Promise<JsonObject[]> {
  return (await jsonld.expand(input, offline(options))) as JsonObject[];
}

export async function compact(input: unknown, context: unknown, options?: Options): Promise<JsonObject> {
  return (await jsonld.compact(input, context, offline(options))) as JsonObject;
}

/** Flattened form; without a context the expanded node list. */
export async function flatten(input: unknown, context: unknown = null, options?: Options): Promise<unknown> {
  return jsonld.flatten(input, context, offline(options));
}

export async function frame(input: unknown, frameDoc: unknown, options?: Options): Promise<JsonObject> {
  return (await jsonld.frame(input, frameDoc, offline(options))) as JsonObject;
}

/** RDF of a document; with `format: "application/n-quads"` the N-Quads text. */
export async function toRDF(input: unknown, options?: Options): Promise<unknown> {
  return jsonld.toRDF(input, offline(options));
}

export async function fromRDF(dataset: unknown, options?: Options): Promise<JsonObject[]> {
  return (await jsonld.fromRDF(dataset, offline(options))) as JsonObject[];
}

export async function canonize(input: unknown, options?: Options): Promise<string> {
  return (await jsonld.canonize(input, offline(options))) as string;
}
