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

// Every page asks for nodes by id and for a post's rendering: indexed and kept
// once per graph and post, or a site's build grows with the square of its posts.
const nodeIndexes = new WeakMap<Node[], Map<unknown, Node>>();
const postIndexes = new WeakMap<Post[], Map<Node, Post>>();

/** The first node with the id. */
export function findNode(nodes: Node[], id: string): Node | undefined {
  let index = nodeIndexes.get(nodes);
  if (!index) {
    index = new Map();
    for (const n of nodes) if (isObject(n) && !index.has(n["@id"])) index.set(n["@id"], n);
    nodeIndexes.set(nodes, index);
  }
  return index.get(id);
}

/** The first post read from the node. */
export function postOf(posts: Post[], node: Node): Post | undefined {
  let index = postIndexes.get(posts);
  if (!index) {
    index = new Map();
    for (const p of posts) if (!index.has(p.node)) index.set(p.node, p);
    postIndexes.set(posts, index);
  }
  return index.get(node);
}

export interface RenderedBody {
  html: string;
  lang: string;
}

const rendered = new WeakMap<Post, { site: Site; byLang: Map<string, RenderedBody> }>();

/** The body rendered for `lang`, and the language it is written in; rendered once per post, site and language. */
export function renderBody(post: Post, site: Site, lang: string): RenderedBody {
  let kept = rendered.get(post);
  if (!kept || kept.site !== site) rendered.set(post, (kept = { site, byLang: new Map() }));
  let body = kept.byLang.get(lang);
  if (!body) kept.byLang.set(lang, (body = renderBodyNow(post, site, lang)));
  return body;
}

function renderBodyNow(post: Post, site: Site, lang: string): RenderedBody {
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
