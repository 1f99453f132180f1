// The models shipped with the application, read once per run from the page's
// own /ontologies/ and kept in memory.
import { hooks } from "./config";
import { fetchJson, fetchModel } from "./fetching";
import type { ModelRecord } from "./record";

let loading: Promise<ModelRecord[]> | undefined;

async function load(): Promise<ModelRecord[]> {
  let base: string;
  let index: unknown;
  try {
    base = hooks.shippedBase();
    index = (await fetchJson(new URL("index.json", base).href)).doc;
  } catch (err) {
    console.warn("[ontologies] no shipped models", err);
    return [];
  }
  const entries = (index as { ontologies?: unknown } | null)?.ontologies;
  if (!Array.isArray(entries)) return [];
  const records = await Promise.all(
    entries.map(async (entry: { id?: unknown; file?: unknown; integrity?: unknown }) => {
      try {
        if (typeof entry?.file !== "string" || typeof entry.id !== "string" || typeof entry.integrity !== "string") {
          throw new Error("the entry names no id, file and integrity");
        }
        return await fetchModel(new URL(entry.file, base).href, { integrity: entry.integrity, id: entry.id });
      } catch (err) {
        console.warn("[ontologies] skipping a seeded package", err);
        return undefined;
      }
    }),
  );
  return records.filter((r): r is ModelRecord => r !== undefined);
}

export function shippedModels(): Promise<ModelRecord[]> {
  loading ??= load();
  return loading;
}

/** The shipped record of a model: of that exact version when one is given. */
export async function shippedModel(modelId: string, version?: string): Promise<ModelRecord | undefined> {
  return (await shippedModels()).find((r) => r.id === modelId && (version === undefined || r.version === version));
}

/** Forgets the shipped list, as a new run would. */
export function forgetShippedModels(): void {
  loading = undefined;
}
