// The built-in microblog builder: `build` turns a site's build graph into its files.

import { crawl, type OutputFile } from "./crawl";
import { readPosts } from "./posts";
import { readSite } from "./settings";
import { isObject, siteLanguages, typesOf, type Node } from "./values";

export function build(graph: unknown): { files: OutputFile[] } {
  const list = isObject(graph) ? graph["@graph"] : undefined;
  if (!Array.isArray(list)) throw new Error("microblog: the build graph has no @graph list");
  const nodes = list.filter(isObject) as Node[];
  const config = nodes.find((n) => typesOf(n).includes("Config")) ?? { "@id": "config" };
  const site = readSite(config, siteLanguages(config), (graph as Record<string, unknown>)["@context"]);
  return { files: crawl({ site, nodes, posts: readPosts(nodes) }).files };
}
