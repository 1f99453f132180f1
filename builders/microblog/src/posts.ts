// Posts of the graph, and their values in a page language.

import { isDate } from "./dates";
import { renderMarkdown } from "./markdown";
import type { Site } from "./settings";
import { isObject, readFor, textOf, textsOf, typesOf, type Node } from "./values";

export interface Post {
  node: Node;
  id: string;
  /** The `publishedDate` text, "" when there is none. */
  published: string;
}

export function readPosts(nodes: Node[]): Post[] {
  return nodes
    .filter((n) => typesOf(n).includes("Post"))
    .map((node) => ({ node, id: textOf(node["@id"]), published: textOf(node.publishedDate) }));
}

/** Newest first by the date's text, as stored; undated posts come last. */
export function newestFirst(posts: Post[]): Post[] {
  return [...posts].sort((a, b) => (a.published < b.published ? 1 : a.published > b.published ? -1 : 0));
}

/** Posts with a real date, newest first by time. */
export function datedNewestFirst(posts: Post[]): Post[] {
  return posts.filter((p) => isDate(p.published)).sort((a, b) => Date.parse(b.published) - Date.parse(a.published));
}

export function findNode(nodes: Node[], id: string): Node | undefined {
  return nodes.find((n) => isObject(n) && n["@id"] === id);
}

/** The body rendered for `lang`, and the language it is written in. */
export function renderBody(post: Post, site: Site, lang: string): { html: string; lang: string } {
  const read = readFor(post.node.body, lang, site.defaultLanguage);
  const source = Array.isArray(read.value) ? read.value.filter((v) => typeof v === "string").join("\n\n") : typeof read.value === "string" ? read.value : "";
  return { html: renderMarkdown(source), lang: read.lang };
}

/** Distinct trimmed tags, in their order. */
export function tagsOf(post: Post, site: Site, lang: string): string[] {
  return [...new Set(textsOf(readFor(post.node.octothorpes, lang, site.defaultLanguage).value))];
}

/** The post's segment of a path. */
export function postSegment(post: Post): string {
  return "p/" + encodeURIComponent(post.id) + "/";
}
