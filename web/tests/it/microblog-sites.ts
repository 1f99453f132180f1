// Sites as creating one makes them, for tests of store management in Node and
// in the browser: the microblog model's graph, a site document with its list
// entry, and the ids the site list shows.
import microblog from "../../../assets/ontologies/microblog/1.0.0/ontology.json";
import { register, setRegistrationListener } from "../../registry";
import { settingsStore, siteStore, storageState } from "../../storage";
import type { Doc } from "../../store";

export function microblogGraph(modelId: string): unknown {
  return modelId === "microblog" ? (microblog as { "@graph": unknown[] })["@graph"] : undefined;
}

/**
 * Registers the shipped microblog model up front, so reading the site list
 * finds it loaded and neither fetches it nor reopens the stores for it.
 */
export function registerMicroblog(): void {
  setRegistrationListener(() => {});
  register({ id: "microblog", version: "1.0.0", url: "assets/ontologies/microblog/1.0.0/ontology.json", integrity: "", doc: microblog });
  setRegistrationListener(undefined);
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
