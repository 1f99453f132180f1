// The JSON-LD processor as the Site Models use it: the application's one
// never-fetching processor, with the results typed as the models read them.

import * as offline from "../lib";

export { refuseRemoteDocuments, type JsonObject } from "../lib";

export async function expand(input: unknown): Promise<offline.JsonObject[]> {
  return offline.expand(input);
}

export async function compact(input: unknown, context: unknown): Promise<offline.JsonObject> {
  return offline.compact(input, context);
}

export async function frame(input: unknown, frameDoc: unknown): Promise<offline.JsonObject> {
  return offline.frame(input, frameDoc);
}
