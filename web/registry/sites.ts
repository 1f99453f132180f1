// A site's model: loaded for the site list, and ensured in the pinned version
// before the site is opened.
import { compareVersions, major } from "../model";
import { messageOf } from "../storage";
import { cacheGet, cacheNewest, cachePut } from "./cache";
import { fetchModel } from "./fetching";
import { builtInPin, isVersion, nonEmpty } from "./record";
import { register, registered } from "./registry";
import { shippedModel } from "./shipped";

/** A site list entry, as far as models go. */
export interface ModelSiteEntry {
  "@id"?: unknown;
  ontology?: unknown;
  ontologyUrl?: unknown;
}

/** An entry of the settings document's `installedOntologies`. */
export interface InstalledModel {
  "@id": string;
  name?: string;
  url?: string;
  version?: string;
  integrity?: string;
}

const loading = new Map<string, Promise<void>>();

async function loadModel(id: string, entryUrl: string | undefined, installed: readonly InstalledModel[]): Promise<void> {
  try {
    const known = (await cacheNewest(id)) ?? (await shippedModel(id));
    if (known) {
      register(known);
      return;
    }
    const url = entryUrl ?? nonEmpty(installed.find((m) => m?.["@id"] === id)?.url) ?? builtInPin(id)?.ontologyUrl;
    if (!url) throw new Error("no address is known for it");
    const record = await fetchModel(url, { id });
    await cachePut(record);
    register(record);
  } catch (err) {
    console.warn(`[ontologies] ${id} didn't load (${messageOf(err)}); its sites open local-only`);
  }
}

/** Registers what it can of the listed sites' models, all at once. */
export async function loadModelsForSites(entries: readonly ModelSiteEntry[], installed: readonly InstalledModel[] = []): Promise<void> {
  // The last entry naming a model gives its address.
  const wanted = new Map<string, string | undefined>();
  for (const entry of entries) {
    const id = nonEmpty(entry?.ontology);
    if (nonEmpty(entry?.["@id"]) && id && !registered(id)) wanted.set(id, nonEmpty(entry.ontologyUrl));
  }
  const list = Array.isArray(installed) ? installed : [];
  await Promise.all(
    [...wanted].map(([id, url]) => {
      let attempt = loading.get(id);
      if (!attempt) {
        attempt = loadModel(id, url, list).finally(() => loading.delete(id));
        loading.set(id, attempt);
      }
      return attempt;
    }),
  );
}

export type EnsureResult = { ok: true } | { error: string } | { missing: string };

export interface SiteDocument {
  "@id"?: unknown;
  ontology?: unknown;
  ontologyVersion?: unknown;
  ontologyUrl?: unknown;
  ontologyIntegrity?: unknown;
}

function servesPin(registeredVersion: string, pinned: string | undefined): boolean {
  if (pinned === undefined) return true;
  if (!isVersion(registeredVersion) || !isVersion(pinned)) return registeredVersion === pinned;
  return major(registeredVersion) === major(pinned) && compareVersions(registeredVersion, pinned) >= 0;
}

/** Whether the site can open: its model registered in a version that serves its pin. */
export async function ensureSiteModel(site: SiteDocument): Promise<EnsureResult> {
  const id = nonEmpty(site.ontology);
  if (!id) return { ok: true };
  const fallback = builtInPin(id);
  const version = nonEmpty(site.ontologyVersion) ?? fallback?.ontologyVersion;
  const url = nonEmpty(site.ontologyUrl) ?? fallback?.ontologyUrl;
  const integrity = nonEmpty(site.ontologyIntegrity) ?? fallback?.ontologyIntegrity;

  const present = registered(id);
  if (present && servesPin(present.version, version)) return { ok: true };

  let record = version ? ((await cacheGet(id, version)) ?? (await shippedModel(id, version))) : undefined;
  if (!record && url) {
    try {
      record = await fetchModel(url, { integrity, id });
    } catch (err) {
      const message = messageOf(err);
      if (message.includes("doesn't match its hash")) return { error: `${id}: ${message}` };
      return { missing: `${id}'s ontology isn't on this device yet (${message})` };
    }
  }
  if (!record) return { missing: `${id}'s ontology isn't on this device yet` };
  await cachePut(record);
  register(record);
  return { ok: true };
}

/** What a site that cannot open shows: heading, the result's text, and what to do. */
export function closedSiteTexts(result: EnsureResult): { heading: string; text: string; hint: string } | undefined {
  if ("error" in result) {
    return {
      heading: "This site's ontology doesn't match its recorded hash",
      text: result.error,
      hint: "Nothing was opened for editing. To fix it, publish a new ontology version and update the site's pin.",
    };
  }
  if ("missing" in result) {
    return {
      heading: "This site's ontology isn't on this device yet",
      text: result.missing,
      hint: "It opens for editing once it loads — reconnect, or copy the ontology to this device.",
    };
  }
  return undefined;
}

/** Forgets loads in flight (a test's fresh run). */
export function forgetLoading(): void {
  loading.clear();
}
