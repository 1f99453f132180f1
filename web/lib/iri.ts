// Paths into IRIs, and IRIs into Turtle and SPARQL documents.

/**
 * One path segment with every reserved character percent-encoded. Document
 * resource names in the pod are made with it, so it stays as it always was.
 */
export function encodeSegment(segment: string): string {
  return encodeURIComponent(segment).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

/**
 * A relative "/"-separated file path as a relative URL path, each segment
 * encoded as a Solid server writes it: "!", "'", "(", ")" and "*" stay as they
 * are, since a server that reads "%27" as "'" refuses a request signed for the
 * encoded URL. A "." or ".." segment would leave the folder it is resolved in,
 * so such a path is refused.
 */
export function encodePath(path: string): string {
  const segments = path.split("/");
  if (path.startsWith("/") || segments.some((s) => s === "." || s === "..")) {
    throw new Error(`path outside its folder: ${path}`);
  }
  return segments.map(encodeURIComponent).join("/");
}

// Characters an IRIREF may not hold in Turtle or SPARQL.
const NOT_IN_IRIREF = /[\u0000-\u0020<>"{}|^`\\]/g;

/** An IRI written between angle brackets so that nothing in it ends the term early. */
export function iriRef(iri: string): string {
  return `<${iri.replace(NOT_IN_IRIREF, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`)}>`;
}
