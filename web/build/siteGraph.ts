// A stored site's build graph: its listed documents under its registered model.
import { listItems } from "../content";
import { modelGraph } from "../registry";
import { projectSite, type BuildGraph } from "./graph";

export async function siteBuildGraph(siteId: string, siteUrl: string): Promise<BuildGraph> {
  const documents = await listItems(siteId);
  const site = documents.find((doc) => doc["@type"] === "Config");
  const modelId = typeof site?.ontology === "string" ? site.ontology : "";
  return projectSite({ documents, modelId, modelGraph: modelGraph(modelId), siteUrl });
}
