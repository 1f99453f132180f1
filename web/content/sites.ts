// Sites as wholes: making a new one, and saving its settings and languages.
import { makeModelAvailable, modelSettingsFields, pinOf, whenRegistrationsApplied, type CatalogueEntry } from "../registry";
import { markSaved, messageOf, showNotification, storageState, waitUntilReady, withSiteStore } from "../storage";
import type { Doc } from "../store";
import { uniqueSiteId } from "./ids";
import { readItem, updateItem } from "./items";
import { keepEditingLanguage, planLanguages, siteLanguages } from "./languages";
import { addSiteEntry, updateSiteEntry } from "./siteList";
import { slugOf } from "./slug";
import { formValueToStored, missingRequired, pickValue, type FormInput } from "./values";

/** The site document of `siteId` while it is the active site, as held in memory; none otherwise. */
export function activeSiteDocument(siteId: string): Doc | undefined {
  const active = storageState().activeSite;
  if (active?.id !== siteId) return undefined;
  return active.docs.find((d) => d["@id"] === siteId && d["@type"] === "Config");
}

/** Writes a new site's document into its own store and lists the site. */
export async function createSite(site: Doc): Promise<void> {
  const siteId = String(site["@id"]);
  await withSiteStore(siteId, (store) => store.post(site), String(site.ontology));
  await addSiteEntry(site);
}

/** Makes a site of the chosen model with this title; gives its id. */
export async function newSite(title: string, model: CatalogueEntry): Promise<string> {
  await makeModelAvailable(model);
  // A model registered just now reopens the stores; the site is written into the reopened ones.
  await whenRegistrationsApplied();
  // Before sign-in has resolved, no server could grant the bare slug.
  await waitUntilReady();
  const site: Doc = {
    "@id": await uniqueSiteId(slugOf(title)),
    "@type": "Config",
    created: new Date().toISOString(),
    defaultLanguage: "en",
    languages: ["en"],
    ...pinOf(model.id),
    title,
    ontology: model.id,
  };
  await createSite(site);
  return String(site["@id"]);
}

async function siteDocument(siteId: string): Promise<Doc> {
  const site = await readItem(siteId, siteId);
  if (!site) throw new Error(`${siteId} has no site document`);
  return site;
}

/** Saved; stopped before writing (fields missing, a language refused); or failed and shown. */
export type SaveResult = { saved: true } | { missing: string[] } | { refused: string } | { error: string };

/**
 * Saves the model's settings fields from the form (all inputs of a multiple
 * field as a list) in the editing language, and re-pins the site's model.
 */
export async function saveSiteSettings(siteId: string, form: Record<string, FormInput>, language: string): Promise<SaveResult> {
  try {
    const site = await siteDocument(siteId);
    const model = String(site.ontology ?? "");
    const { defaultLanguage } = siteLanguages(site);
    const fields = modelSettingsFields(model);
    const values: Doc = {};
    for (const field of fields) {
      const shown = site[field["@id"]] ?? field.default ?? null;
      values[field["@id"]] = formValueToStored(shown, field, form[field["@id"]], language, defaultLanguage);
    }
    const missing = missingRequired(fields, values, defaultLanguage);
    if (missing.length > 0) return { missing };
    const pin = pinOf(model);
    await updateItem(siteId, siteId, { ...values, ...pin });
    markSaved(siteId);
    const title = "title" in values ? pickValue(values.title, defaultLanguage, defaultLanguage) : undefined;
    await updateSiteEntry(siteId, {
      ...(typeof title === "string" && title !== "" ? { title } : {}),
      ...(pin?.ontologyUrl ? { ontologyUrl: pin.ontologyUrl } : {}),
    });
    showNotification("Settings saved");
    return { saved: true };
  } catch (err) {
    showNotification("Couldn't save settings", { description: messageOf(err), destructive: true });
    return { error: messageOf(err) };
  }
}

/**
 * Saves the languages shown (less those removed), with `typed` added and the
 * chosen default; a tag that doesn't look like one is refused before anything is written.
 */
export async function saveLanguages(siteId: string, shown: string[], chosenDefault: string, typed: string): Promise<SaveResult> {
  const plan = planLanguages(shown, chosenDefault, typed);
  if ("error" in plan) return { refused: plan.error };
  try {
    await updateItem(siteId, siteId, { defaultLanguage: plan.defaultLanguage, languages: plan.languages });
    keepEditingLanguage(siteId, plan.languages, plan.defaultLanguage);
    showNotification("Languages saved");
    return { saved: true };
  } catch (err) {
    showNotification("Couldn't save languages", { description: messageOf(err), destructive: true });
    return { error: messageOf(err) };
  }
}
