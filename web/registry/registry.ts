// The one version of each model this run works with. Registering a model
// changes the context and sync permission of its sites' stores, so every
// registration that is not refused reopens all stores, once no form holds
// unsaved input.
import { graphNodes, hasType, settingsFields, typesOf, type Field, type ModelDoc, type TypeNode } from "../model";
import { reloadAllStores, whenNoUnsavedEdits } from "../storage";
import { isOlderSameMajor, pinOfRecord, type ModelPin, type ModelRecord } from "./record";

const records = new Map<string, ModelRecord>();

type Listener = (record: ModelRecord) => void;

let pendingReload: Promise<void> | undefined;
let lastReload: Promise<void> = Promise.resolve();

/** Registrations arriving while one waits for the forms join its reload. */
function reloadStoresWhenNoUnsavedEdits(): void {
  pendingReload ??= lastReload = (async () => {
    await whenNoUnsavedEdits();
    pendingReload = undefined;
    await reloadAllStores();
  })().catch((err) => console.warn("[ontologies] reopening the stores failed", err));
}

/**
 * Resolves once the stores have been reopened for the registrations so far, so
 * that a write begun now does not find its store closed under it. A reopening
 * that waits for unsaved forms is not waited for: it may wait for as long as
 * the user likes, and the stores stay open meanwhile.
 */
export function whenRegistrationsApplied(): Promise<void> {
  // Set exactly while the reopening waits for the forms.
  return pendingReload ? Promise.resolve() : lastReload;
}

let listener: Listener = reloadStoresWhenNoUnsavedEdits;

/** What runs after each registration that was not refused (tests watch it). */
export function setRegistrationListener(next: Listener | undefined): void {
  listener = next ?? reloadStoresWhenNoUnsavedEdits;
}

/** False, changing nothing, for a lower version of the registered major. */
export function register(record: ModelRecord): boolean {
  const present = records.get(record.id);
  if (present && isOlderSameMajor(record.version, present.version)) return false;
  records.set(record.id, record);
  listener(record);
  return true;
}

export function registered(modelId: string): ModelRecord | undefined {
  return records.get(modelId);
}

export function modelDocument(modelId: string): ModelDoc | undefined {
  return records.get(modelId)?.doc;
}

/** The graph of a registered model, as the stores make their contexts from. */
export function modelGraph(modelId: string): unknown {
  return records.get(modelId)?.doc["@graph"];
}

export function pinOf(modelId: string): ModelPin | undefined {
  const record = records.get(modelId);
  return record ? pinOfRecord(record) : undefined;
}

export function modelTypes(modelId: string): TypeNode[] {
  return typesOf(modelDocument(modelId));
}

/** Ids of every Type node of the model, listed as a section or not. */
export function modelTypeIds(modelId: string): string[] {
  return graphNodes(modelDocument(modelId)).flatMap((n) => (hasType(n, "Type") && typeof n["@id"] === "string" ? [n["@id"]] : []));
}

export function modelSettingsFields(modelId: string): Field[] {
  return settingsFields(modelDocument(modelId));
}

/** Forgets every registration (a test's fresh run). */
export function clearRegistry(): void {
  records.clear();
  pendingReload = undefined;
  lastReload = Promise.resolve();
}
