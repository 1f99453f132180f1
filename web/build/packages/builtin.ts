// The builders shipped with the application, read once per run from the
// page's own /builders/ and kept in memory. A package that fails is left out.
import { hooks } from "./config";
import { fetchPackage } from "./fetch";
import type { FetchedPackage } from "./record";

let loading: Promise<FetchedPackage[]> | undefined;

async function load(): Promise<FetchedPackage[]> {
  const base = hooks.builtInBase();
  const res = await hooks.fetch(new URL("index.json", base).href);
  if (!res.ok) return [];
  const listed: unknown = await res.json();
  if (!Array.isArray(listed)) return [];
  const out: FetchedPackage[] = [];
  for (const path of listed) {
    try {
      if (typeof path !== "string") throw new Error(`${JSON.stringify(path)} isn't a manifest path`);
      out.push(await fetchPackage(new URL(path, base).href, hooks.fetch));
    } catch (err) {
      console.warn(`[builders] skipping the built-in package ${String(path)}`, err);
    }
  }
  return out;
}

/** The built-in packages, in the order the index lists them; one load per run. */
export function builtInPackages(): Promise<FetchedPackage[]> {
  loading ??= load().catch((err) => {
    console.warn("[builders] no built-in builders", err);
    return [];
  });
  return loading;
}

export async function builtInPackage(integrity: string | undefined): Promise<FetchedPackage | undefined> {
  if (integrity === undefined) return undefined;
  return (await builtInPackages()).find((p) => p.integrity === integrity);
}

/** Forgets the list, as a new run would. */
export function forgetBuiltIns(): void {
  loading = undefined;
}
