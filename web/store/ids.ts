// Which document ids the store shows and which it mirrors, and where they live in the pod.

import { encodeSegment } from "../lib";

export const INTERNAL_PREFIX = "tarnwick:";
export const PROJECTION_PREFIX = "tarnwick:projection:";

export function isInternal(id: unknown): boolean {
  return typeof id === "string" && id.startsWith(INTERNAL_PREFIX);
}

export function isMirrorable(id: unknown): id is string {
  return typeof id === "string" && id !== "" && !isInternal(id) && !id.startsWith("_:");
}

// The database refuses an empty _id and one beginning with "_" (reserved), yet
// such ids ("_:b1") are valid local documents; they are stored with a "$" in front,
// and so is any id already beginning with "$", which keeps the mapping reversible.
export function toDbId(id: string): string {
  return id === "" || id.startsWith("_") || id.startsWith("$") ? `$${id}` : id;
}

export function fromDbId(dbId: string): string {
  return dbId.startsWith("$") ? dbId.slice(1) : dbId;
}

export function projectionId(docId: string): string {
  return PROJECTION_PREFIX + docId;
}

// "." and ".." (percent-encoded or not) are dot segments: as resource names they
// would address the container or its parent. Such ids get a "$" in front, and so
// does every id that is "$"s followed by one or two dots, which keeps the
// mapping reversible while leaving every other id's name as it always was.
const DOTS = /^\$*\.{1,2}$/;

/** The resource name of a document id: every reserved character encoded, never a dot segment. */
export function resourceName(docId: string): string {
  const name = DOTS.test(docId) ? `$${docId}` : docId;
  return encodeSegment(name);
}

/** The document id a resource name stands for; undefined for names that are not documents. */
export function nameDocId(name: string): string | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(name);
  } catch {
    return undefined;
  }
  if (!DOTS.test(decoded)) return decoded;
  // A bare dot segment names the container or its parent, never a document.
  return decoded.startsWith("$") ? decoded.slice(1) : undefined;
}

/** The resource of a document: one name below the container, so an id never makes a sub-path. */
export function resourceUrl(containerUrl: string, docId: string): string {
  return containerUrl + resourceName(docId);
}

/** The document id a container member names, or undefined when the member is not a document. */
export function memberDocId(containerUrl: string, memberUrl: string): string | undefined {
  if (!memberUrl.startsWith(containerUrl)) return undefined;
  const rest = memberUrl.slice(containerUrl.length);
  if (rest === "" || rest.endsWith("/") || rest.includes("/")) return undefined;
  return nameDocId(rest);
}
