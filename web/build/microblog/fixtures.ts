// The shipped microblog builder, loaded as the sandbox loads it (one module
// file), and small build graphs for its tests.

import { Window } from "happy-dom";

export type Node = Record<string, unknown>;
export interface Built {
  files: { path: string; body: string }[];
}

// @ts-expect-error the shipped bundle carries no declarations; its one export is typed here.
const { build } = (await import("../../../assets/builders/microblog/0.4.0/builder.js")) as { build: (graph: unknown) => Built };

/** The built site as a map from output path to body. */
export function buildSite(nodes: Node[]): Map<string, string> {
  const { files } = build({ "@context": {}, "@graph": structuredClone(nodes) });
  return new Map(files.map((f) => [f.path, f.body]));
}

export function buildRaw(graph: unknown): Built {
  return build(graph);
}

export function config(fields: Node = {}): Node {
  return { "@id": "config", "@type": "Config", title: "Notes", defaultLanguage: "en", languages: ["en"], _rev: "1-a", ...fields };
}

export function post(id: string, fields: Node = {}): Node {
  return { "@id": id, "@type": "Post", publishedDate: "2024-03-05T10:00:00.000Z", body: "Hello.", _rev: "1-b", ...fields };
}

const window = new Window();

export function parseHtml(html: string): Document {
  return new window.DOMParser().parseFromString(html, "text/html") as unknown as Document;
}

/** Characters that no XML 1.0 document may hold; the DOM parser lets them through. */
export const NOT_XML = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/;

export function parseXml(xml: string): Document {
  const doc = new window.DOMParser().parseFromString(xml, "application/xml") as unknown as Document;
  if (doc.getElementsByTagName("parsererror").length > 0 || NOT_XML.test(xml)) throw new Error("not well-formed XML:\n" + xml);
  return doc;
}

export function htmlFiles(site: Map<string, string>): [string, string][] {
  return [...site].filter(([path]) => path.endsWith(".html"));
}
