// Sites as creating one makes them, for tests of store management in Node and
// in the browser: the microblog model's graph, a site document with its list
// entry, and the ids the site list shows.
import microblog from "../../../assets/ontologies/microblog/1.0.0/ontology.json";
import { settingsStore, siteStore, storageState } from "../../storage";
import type { Doc } from "../../store";

export function microblogGraph(modelId: string): unknown {
  return modelId === "microblog" ? (microblog as { "@graph": unknown[] })["@graph"] : undefined;
}

export async function addSite(siteId: string, title: unknown, languages = ["en"]): Promise<void> {
  const site = await siteStore(siteId, "microblog");
  await site.post({ "@id": siteId, "@type": "Config", title, ontology: "microblog", defaultLanguage: "en", languages });
  const settings = await settingsStore();
  const config = await settings.get("config");
  const entry = { "@id": siteId, title: typeof title === "string" ? title : siteId, ontology: "microblog" };
  if (config) await settings.put("config", { _rev: config._rev, sites: [...(config.sites as Doc[]), entry] });
  else await settings.post({ "@id": "config", "@type": "Config", sites: [entry], created: new Date().toISOString() });
}

export function listedSiteIds(): string[] {
  return ((storageState().config?.sites as Doc[] | undefined) ?? []).map((e) => String(e["@id"]));
}
