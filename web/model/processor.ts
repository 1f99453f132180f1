// The JSON-LD processor as this application uses it: never fetching a remote
// context. Model files and site contexts are self-contained, so a remote
// reference can only come from outside input and must not cause a request.

import jsonld, { type ContextDefinition, type JsonLdDocument, type Options } from "jsonld";
import type { Frame } from "jsonld/jsonld-spec";

export async function refuseRemoteDocuments(url: string): Promise<never> {
  throw new Error(`remote JSON-LD documents are not loaded: ${url}`);
}

export type JsonObject = Record<string, unknown>;

// The frame options' published type lacks documentLoader, which the library takes.
const offline = { documentLoader: refuseRemoteDocuments } as Options.Common & Options.Frame;

export async function expand(input: unknown): Promise<JsonObject[]> {
  return (await jsonld.expand(input as JsonLdDocument, offline)) as JsonObject[];
}

export async function compact(input: unknown, context: unknown): Promise<JsonObject> {
  return (await jsonld.compact(input as JsonLdDocument, context as ContextDefinition, offline)) as JsonObject;
}

export async function frame(input: unknown, frameDoc: unknown): Promise<JsonObject> {
  return (await jsonld.frame(input as JsonLdDocument, frameDoc as Frame, offline)) as JsonObject;
}
