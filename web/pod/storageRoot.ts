// The pod storage root as the pod side asks for it: in strict mode a profile
// that cannot be read fails; otherwise the WebID's origin stands in.
import { findStorageRoot, type RequestFn } from "../lib";
import { authFetch } from "./auth";

export async function podStorageRoot(
  webId: string,
  options: { strict?: boolean; fetch?: RequestFn } = {},
): Promise<string> {
  const found = await findStorageRoot(webId, options.fetch ?? authFetch);
  if (found.ok) return found.root;
  const err = "status" in found ? new Error(`couldn't read your WebID profile (${found.status})`) : found.error;
  if (options.strict) throw err;
  console.warn("[pod] storage root discovery failed", err);
  return `${new URL(webId).origin}/`;
}
