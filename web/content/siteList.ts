// The user's site list, read from the settings store and hydrated with each
// site's own document, and the documents of one site.
import { installedModelsOf, loadModelsForSites } from "../registry";
import {
  changeSettingsDocument,
  deleted,
  deleting,
  isMainWindow,
  settingsStore,
  siteModels,
  siteStore,
  storesReady,
  waitForReload,
  waitUntilReady,
  type SiteEntry,
  type SiteList,
} from "../storage";
import type { Doc } from "../store";

function entriesOf(config: Doc | undefined): SiteEntry[] {
  const sites = config?.sites;
  if (!Array.isArray(sites)) return [];
  return sites.filter((e): e is SiteEntry => typeof e === "object" && e !== null && typeof e["@id"] === "string");
}

async function hydrate(entry: SiteEntry): Promise<Doc> {
  if (deleted.has(entry["@id"])) return { ...entry };
  try {
    const site = await (await siteStore(entry["@id"], entry.ontology)).get(entry["@id"]);
    if (!site) return { ...entry };
    const { _rev, ...members } = site;
    void _rev;
    return { ...entry, ...members };
  } catch (err) {
    console.warn(`getConfig: could not hydrate site ${entry["@id"]}`, err);
    return { ...entry };
  }
}

export async function readSiteList(): Promise<SiteList> {
  await waitForReload();
  const stored = await (await settingsStore()).get("config");
  if (!stored) return { config: null, entries: [] };
  const entries = entriesOf(stored).filter((e) => !deleting.has(e["@id"]));
  for (const e of entries) if (typeof e.ontology === "string" && e.ontology !== "") siteModels.set(e["@id"], e.ontology);
  if (!storesReady()) return { config: { ...stored, sites: entries }, entries };
  // Each model registered reopens the stores, which reads the list again: it need not wait for the network.
  void loadModelsForSites(entries, installedModelsOf(stored));
  const sites = await Promise.all(entries.map(hydrate));
  return { config: { ...stored, sites }, entries };
}

/** Every document of the site, the site document included, in the store's id order. */
export async function listItems(siteId: string): Promise<Doc[]> {
  await waitUntilReady();
  return (await siteStore(siteId)).getAll();
}

/** Merges members into the site's entry; nothing is written when it is not listed. Main window only. */
export async function updateSiteEntry(siteId: string, members: Partial<SiteEntry>): Promise<void> {
  if (!isMainWindow()) return;
  await changeSettingsDocument((config) => {
    const sites: unknown[] = Array.isArray(config?.sites) ? config.sites : [];
    const listed = (e: unknown) => (e as SiteEntry | null)?.["@id"] === siteId;
    if (!sites.some(listed)) return undefined;
    return { sites: sites.map((e) => (listed(e) ? { ...(e as SiteEntry), ...members } : e)) };
  });
}
