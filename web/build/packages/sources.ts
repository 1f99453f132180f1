// Every builder this device can use, and its package, wherever it comes from:
// the host's builder folders, URLs installed here, or the built-in builders.
import { invoke } from "../../host";
import { builtInPackage, builtInPackages } from "./builtin";
import { fetchPackage } from "./fetch";
import { readHostPackage } from "./hostPackage";
import { fetchWithPodRetry } from "./podRetry";
import { urlBuilderInfo, type BuilderPackage, type BuilderRecord } from "./record";
import { installedBuilders, storedPackage, storePackage } from "./store";

async function hostBuilders(): Promise<BuilderRecord[]> {
  try {
    const list = await invoke<BuilderRecord[]>("list_builders");
    return Array.isArray(list) ? list : [];
  } catch {
    // Without a host (or with a failing one) there are simply no local builders.
    return [];
  }
}

/** Local first, then installed from a URL, then the built-ins no installed copy stands for. */
export async function listAvailableBuilders(): Promise<BuilderRecord[]> {
  const local = (await hostBuilders()).map((r) => ({ ...r, source: "local" as const }));
  const installed = (await installedBuilders()).map(urlBuilderInfo);
  const have = new Set(installed.map((r) => r.integrity));
  const builtIn = (await builtInPackages())
    .map((p): BuilderRecord => ({ ...urlBuilderInfo(p), id: `builtin:${p.manifest.name}@${p.manifest.version}`, source: "builtin" }))
    .filter((r) => !have.has(r.integrity));
  return [...local, ...installed, ...builtIn];
}

/**
 * The package of a builder, not verified here: whoever runs it verifies it.
 * A URL builder pinned to a package this device keeps is read without a request.
 */
export async function loadPackage(record: BuilderRecord, integrity?: string): Promise<BuilderPackage> {
  if (record.source === "builtin") {
    const shipped = await builtInPackage(record.integrity);
    if (shipped) return shipped;
  } else if (record.source === "url") {
    const pin = integrity ?? record.integrity;
    const kept = pin === undefined ? undefined : await storedPackage(pin);
    if (kept) return { manifest: kept.manifest, files: new Map(kept.files) };
    const pkg = await fetchPackage(record.id, fetchWithPodRetry, pin);
    await storePackage(pkg);
    return pkg;
  }
  // Local, or a built-in record whose package this version no longer ships.
  return readHostPackage(invoke, record.id);
}
