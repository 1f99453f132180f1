// What both runs build: the posts, their listed documents and projected graph,
// the same content as a Hugo project, and the builder bundle to run bare in Node.
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { projectSite, type GraphNode } from "../../web/build/graph";
import { hugoSite, listedDocuments, microblogModel, SITE_URL } from "./kit.mjs";
import { makePosts } from "./posts.mjs";

export async function prepareContent(root: string, count: number) {
  const model = microblogModel(root);
  const project = (documents: readonly GraphNode[]) => projectSite({ documents, modelId: "microblog", modelGraph: model, siteUrl: SITE_URL });
  const posts = makePosts(count);
  const documents = listedDocuments(posts);
  const graph = project(documents);
  console.log(`a microblog of ${count} posts in en and nl: ${graph["@graph"].length} graph nodes, ${(JSON.stringify(graph).length / 1e6).toFixed(2)} MB of JSON`);
  const bundle = join(root, "assets/builders/microblog/0.4.0/builder.js");
  const { build } = (await import(pathToFileURL(bundle).href)) as { build: (g: unknown) => unknown };
  return { posts, documents, graph, project, hugo: hugoSite(posts), buildInNode: build };
}
