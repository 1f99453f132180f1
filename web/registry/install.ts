// Installing a model from a pasted address or an install link: a versions
// feed (its newest version this app renders) or a model file itself.
import { isPlainHttpElsewhere } from "../lib";
import { changeSettingsDocument, isMainWindow } from "../storage";
import { cachePut } from "./cache";
import { fetchJson, fetchModel, recordOf, renderable, usableEntries } from "./fetching";
import { highest, labelOf, vocabOf, type ModelRecord } from "./record";
import { register, registered } from "./registry";
import { shippedModel } from "./shipped";
import type { InstalledModel } from "./sites";

export const NOT_MAIN_WINDOW = "Models are installed and removed in the main window";

/** A model read in the clear from another machine could be anything; this machine's servers are for tests. */
function refusePlainHttp(url: string): void {
  if (isPlainHttpElsewhere(url)) throw new Error(`${url} isn't https`);
}

/** The model a link names, with its `name`, checked against what is known of it. */
export async function resolveInstallLink(url: string): Promise<ModelRecord> {
  refusePlainHttp(url);
  const read = await fetchJson(url);
  let record: ModelRecord;
  const versions = (read.doc as { versions?: unknown } | null)?.versions;
  if (Array.isArray(versions)) {
    const newest = highest(renderable(usableEntries(versions, read.url)));
    if (!newest) throw new Error(`${read.url} has no version this app can render`);
    refusePlainHttp(newest.url);
    record = await fetchModel(newest.url, { integrity: newest.integrity, version: newest.version });
  } else {
    record = recordOf(read.doc, read.url, read.integrity);
  }
  record = { ...record, name: labelOf(record) };
  const known = registered(record.id) ?? (await shippedModel(record.id));
  const knownVocab = known && vocabOf(known);
  const newVocab = vocabOf(record);
  if (knownVocab && newVocab && knownVocab !== newVocab) {
    throw new Error(`"${record.id}" is already known with the vocab ${knownVocab}; refusing to install one vocab'd ${newVocab}`);
  }
  return record;
}

/** The settings document's installed models. */
export function installedModelsOf(config: Record<string, unknown> | null | undefined): InstalledModel[] {
  const list = config?.installedOntologies;
  return Array.isArray(list) ? (list as InstalledModel[]) : [];
}

/** Keeps the model, registers it and lists it first among the installed models. */
export async function installModel(record: ModelRecord): Promise<void> {
  if (!isMainWindow()) throw new Error(NOT_MAIN_WINDOW);
  // The cache only spares a later fetch: without it the model still installs.
  await cachePut(record).catch((err) => console.warn("[ontologies] caching the installed model failed", err));
  const entry: InstalledModel = {
    "@id": record.id,
    name: record.name ?? labelOf(record),
    url: record.url,
    version: record.version,
    integrity: record.integrity,
  };
  await changeSettingsDocument((config) => ({
    installedOntologies: [entry, ...installedModelsOf(config).filter((m) => m?.["@id"] !== record.id)],
  }));
  // Registering reopens every store, the settings store among them: after the write.
  register(record);
}

/** Drops the model from the installed list; the registry and the cache keep it. */
export async function removeInstalledModel(modelId: string): Promise<void> {
  if (!isMainWindow()) throw new Error(NOT_MAIN_WINDOW);
  await changeSettingsDocument((config) => {
    const list = installedModelsOf(config);
    if (!list.some((m) => m?.["@id"] === modelId)) return undefined;
    return { installedOntologies: list.filter((m) => m?.["@id"] !== modelId) };
  });
}
