// Moving sites to newer versions of their model: minor and patch versions once
// a day from the model's versions feed, a new major version only on request.
import { allRendersKnown, compareVersions, major } from "../model";
import { errorText, showNotification, whenNoUnsavedEdits } from "../storage";
import { cachePut } from "./cache";
import { hooks } from "./config";
import { fetchModel, fetchVersionsFeed, type FeedEntry } from "./fetching";
import { builtInPin, highest, isVersion, labelOf, nonEmpty, pinOfRecord, type ModelRecord } from "./record";
import { register, registered } from "./registry";
import { shippedModel } from "./shipped";
import type { SiteDocument } from "./sites";

const CHECKED = "driftmark.ontologyCheck.";
const FEED = "driftmark.ontologyFeed.";

function today(): string {
  return new Date().toISOString().slice(0, 10);
}

function readItem(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeItem(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch (err) {
    console.warn(`[ontologies] couldn't keep ${key}`, err);
  }
}

/** The feed's entries as the last check kept them. */
export function storedFeed(modelId: string): FeedEntry[] {
  try {
    const entries = (JSON.parse(readItem(FEED + modelId) ?? "null") as { entries?: unknown } | null)?.entries;
    return Array.isArray(entries) ? (entries as FeedEntry[]) : [];
  } catch {
    return [];
  }
}

function isUpwardSameMajor(version: string, from: string): boolean {
  return isVersion(version) && isVersion(from) && major(version) === major(from) && compareVersions(version, from) > 0;
}

/** "3.2.0" reads "3.2" and "3.0.0" reads "3.0"; "3.2.1" keeps its three numbers. */
export function shortVersion(version: string): string {
  return version.endsWith(".0") ? version.slice(0, -2) : version;
}

async function writePin(siteId: string, site: SiteDocument, record: ModelRecord): Promise<void> {
  if (typeof site["@id"] === "string") await hooks.updateSite(site["@id"], { ...pinOfRecord(record) });
  await hooks.updateSiteEntry(siteId, { ontologyUrl: record.url });
}

export interface CheckResult {
  checked: boolean;
  updated: boolean;
}

/**
 * After a site opened: at most once a day per model, moves the site to the
 * newest version of its model's major that this app can render.
 */
export async function checkForModelUpdate(site: SiteDocument, siteId: string): Promise<CheckResult> {
  const id = nonEmpty(site.ontology);
  const current = id ? registered(id) : undefined;
  if (!id || !current) return { checked: false, updated: false };
  const date = today();
  if (readItem(CHECKED + id) === date) return { checked: false, updated: false };
  writeItem(CHECKED + id, date);
  try {
    if (!current.updates) throw new Error("the model names no versions feed");
    const entries = await fetchVersionsFeed(current.updates);
    writeItem(FEED + id, JSON.stringify({ entries }));
    const candidate = highest(
      entries.filter((e) => isUpwardSameMajor(e.version, current.version) && allRendersKnown(e.renders)),
    );
    if (!candidate) return { checked: true, updated: false };
    const record = await fetchModel(candidate.url, { integrity: candidate.integrity, id, version: candidate.version });
    await whenNoUnsavedEdits();
    // Another site's check may have moved the model on meanwhile: never down, never to another major.
    const now = registered(id);
    if (now && !isUpwardSameMajor(record.version, now.version)) return { checked: true, updated: false };
    await cachePut(record);
    await writePin(siteId, site, record);
    const notes = nonEmpty(candidate.notes) ? `: ${candidate.notes}` : "";
    showNotification(`${labelOf(record)} ${shortVersion(record.version)}${notes}`);
    register(record);
    return { checked: true, updated: true };
  } catch (err) {
    console.warn(`[ontologies] update check failed for ${id}`, err);
    return { checked: true, updated: false };
  }
}

export interface MajorOffer {
  record: ModelRecord;
  /** "{label} {version} available — a new major version." */
  text: string;
}

/** The shipped version of the site's model, when its major is above the pinned one. */
export async function majorVersionOffer(site: SiteDocument): Promise<MajorOffer | undefined> {
  const id = nonEmpty(site.ontology);
  if (!id) return undefined;
  const candidate = await shippedModel(id);
  const pinned = typeof site.ontologyVersion === "string" ? site.ontologyVersion : builtInPin(id)?.ontologyVersion;
  if (!candidate || !isVersion(candidate.version) || !isVersion(pinned)) return undefined;
  if (major(candidate.version) <= major(pinned)) return undefined;
  return { record: candidate, text: `${labelOf(candidate)} ${candidate.version} available — a new major version.` };
}

/** Moves the site to the offered version; tells the user either way. */
export async function applyMajorVersion(site: SiteDocument, siteId: string, offer: MajorOffer): Promise<boolean> {
  const { record } = offer;
  try {
    // The cache only spares a later fetch; the update stands without it.
    await cachePut(record).catch((err) => console.warn("[ontologies] caching the new major version failed", err));
    await writePin(siteId, site, record);
    register(record);
    showNotification(`Updated to ${labelOf(record)} ${record.version}`);
    return true;
  } catch (err) {
    showNotification("Couldn't update the model", { description: errorText(err), destructive: true });
    return false;
  }
}
