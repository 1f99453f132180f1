// The user's site list, read from the settings store and hydrated with each
// site's own document, and the documents of one site.
import { installedModelsOf, loadModelsForSites } from "../registry";
import {
  changeSettingsDocument,
  deleted,
  deleting,
  isMainWindow,
  reloadAllStores,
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
import { siteLanguages } from "./languages";
import { pickValue } from "./values";

/** The list as stored, anything in it kept. */
function storedSites(config: Doc | undefined): unknown[] {
  return Array.isArray(config?.sites) ? config.sites : [];
}

function isEntry(e: unknown): e is SiteEntry {
  return typeof e === "object" && e !== null && typeof (e as SiteEntry)["@id"] === "string";
}

function entriesOf(config: Doc | undefined): SiteEntry[] {
  return storedSites(config).filter(isEntry);
}

/** The entries as the settings store holds them now. */
export async function storedEntries(): Promise<SiteEntry[]> {
  return entriesOf(await (await settingsStore()).get("config"));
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

/** The settings document with hydrated `sites`, and the entries as stored. */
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

/** Merges members into the site's entry; nothing is written when it is not listed. Main window only. */
export async function updateSiteEntry(siteId: string, members: Partial<SiteEntry>): Promise<void> {
  if (!isMainWindow()) return;
  await changeSettingsDocument((config) => {
    const sites = storedSites(config);
    const listed = (e: unknown): e is SiteEntry => isEntry(e) && e["@id"] === siteId;
    if (!sites.some(listed)) return undefined;
    return { sites: sites.map((e) => (listed(e) ? { ...e, ...members } : e)) };
  });
}

/** The site title as a list entry holds it: plain text in the site's default language. */
export function entryTitle(site: Doc): string {
  const { defaultLanguage } = siteLanguages(site);
  const title = pickValue(site.title, defaultLanguage, defaultLanguage);
  return typeof title === "string" ? title : String(site["@id"]);
}

/** Appends the site's entry to the list, making the settings document when there is none. */
export async function addSiteEntry(site: Doc): Promise<void> {
  const entry: SiteEntry = { "@id": String(site["@id"]), title: entryTitle(site), ontology: String(site.ontology ?? "") };
  await changeSettingsDocument((config) => ({ sites: [...storedSites(config), entry] }));
}

/**
 * Gives entries without a model the one their site document names; when any
 * changed, the list is written back and the stores reopen with the models.
 */
export async function fillMissingModels(): Promise<void> {
  await waitUntilReady();
  const lacking = (await storedEntries()).filter((e) => !e.ontology);
  if (lacking.length === 0) return;
  const found = new Map<string, string>();
  for (const entry of lacking) {
    try {
      const model = (await (await siteStore(entry["@id"])).get(entry["@id"]))?.ontology;
      if (typeof model === "string" && model !== "") found.set(entry["@id"], model);
    } catch (err) {
      console.warn(`fillMissingModels: could not read ${entry["@id"]}`, err);
    }
  }
  if (found.size === 0) return;
  await changeSettingsDocument((config) => ({
    sites: storedSites(config).map((e) => (isEntry(e) && !e.ontology && found.has(e["@id"]) ? { ...e, ontology: found.get(e["@id"]) } : e)),
  }));
  await reloadAllStores();
}
