// The models offered for a new site, and making the chosen one available
// before the site is written.
import { compareVersions } from "../model";
import { cachePut } from "./cache";
import { modelHost } from "./config";
import { fetchJson, fetchModel, fetchVersionsFeed, renderable } from "./fetching";
import { highest, isVersion, labelOf, nonEmpty, type ModelRecord } from "./record";
import { register, registered } from "./registry";
import { shippedModel, shippedModels } from "./shipped";
import type { InstalledModel } from "./sites";

export const CATALOGUE_TIMEOUT_MS = 3000;

export interface CatalogueEntry {
  id: string;
  name: string;
  description?: string;
  source: "seed" | "installed" | "catalog";
  versionsUrl?: string;
  url?: string;
  integrity?: string;
}

async function remoteCatalogue(): Promise<CatalogueEntry[]> {
  try {
    const { url, doc } = await fetchJson(`${modelHost()}/index.json`, CATALOGUE_TIMEOUT_MS);
    const list = (doc as { ontologies?: unknown } | null)?.ontologies;
    if (!Array.isArray(list)) return [];
    return list.flatMap((e: Record<string, unknown> | null) => {
      const id = nonEmpty(e?.id);
      if (!id) return [];
      const versions = nonEmpty(e!.versions);
      return [
        {
          id,
          name: nonEmpty(e!.name) ?? id,
          description: nonEmpty(e!.description),
          source: "catalog" as const,
          versionsUrl: versions && URL.canParse(versions, url) ? new URL(versions, url).href : undefined,
        },
      ];
    });
  } catch (err) {
    console.warn("[ontologies] the model catalogue didn't load", err);
    return [];
  }
}

/** Shipped models first, then installed ones, then the model host's catalogue; the first of an id wins. */
export async function catalogue(installed: readonly InstalledModel[] = []): Promise<CatalogueEntry[]> {
  const shipped: CatalogueEntry[] = (await shippedModels()).map((r) => ({
    id: r.id,
    name: labelOf(r),
    source: "seed",
    versionsUrl: r.updates,
  }));
  const mine: CatalogueEntry[] = (Array.isArray(installed) ? installed : []).flatMap((m) => {
    const id = nonEmpty(m?.["@id"]);
    const url = nonEmpty(m?.url);
    return id && url ? [{ id, name: nonEmpty(m.name) ?? id, source: "installed" as const, url, integrity: nonEmpty(m.integrity) }] : [];
  });
  const out: CatalogueEntry[] = [];
  const seen = new Set<string>();
  for (const entry of [...shipped, ...mine, ...(await remoteCatalogue())]) {
    if (seen.has(entry.id)) continue;
    seen.add(entry.id);
    out.push(entry);
  }
  return out;
}

function higher(a: ModelRecord | undefined, b: ModelRecord | undefined): ModelRecord | undefined {
  if (!a || !b) return a ?? b;
  if (!isVersion(a.version) || !isVersion(b.version)) return b;
  return compareVersions(a.version, b.version) > 0 ? a : b;
}

/** Registers a version of the chosen model, reading one when none is here. */
export async function makeModelAvailable(entry: CatalogueEntry): Promise<void> {
  const present = registered(entry.id);
  const best = higher(await shippedModel(entry.id), present);
  if (best) {
    if (best !== present) register(best);
    return;
  }
  let record: ModelRecord;
  if (entry.url) {
    record = await fetchModel(entry.url, { integrity: entry.integrity, id: entry.id });
  } else {
    const newest = entry.versionsUrl ? highest(renderable(await fetchVersionsFeed(entry.versionsUrl))) : undefined;
    if (!newest) throw new Error(`no version of ${entry.id} that this app can render`);
    record = await fetchModel(newest.url, { integrity: newest.integrity, id: entry.id, version: newest.version });
  }
  await cachePut(record);
  register(record);
}
