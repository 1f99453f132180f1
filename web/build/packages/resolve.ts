// Installing a builder from a pasted URL: a package manifest, or a versions
// feed whose newest entry is installed under its own manifest URL.
import type { RequestFn } from "../../lib";
import { compareVersions, parseVersion } from "../../model";
import { hooks, onPublisherHost } from "./config";
import { fetchPackage, getBytes, parseJsonBytes, refusePlainHttp } from "./fetch";
import type { BuilderManifest } from "./manifest";
import { fetchWithPodRetry } from "./podRetry";
import { urlBuilderInfo, type BuilderRecord, type FetchedPackage } from "./record";
import { storePackage } from "./store";

/** An https URL ending in ".json", nothing else: what the install dialog resolves itself. */
export function isPackageUrl(text: string): boolean {
  const url = text.trim();
  return /^https:\/\/\S+\.json$/i.test(url) && URL.canParse(url);
}

export interface FeedVersion {
  version: string;
  manifest: string;
  integrity: string;
  ontologyVersion?: string;
  notes?: string;
  [member: string]: unknown;
}

const given = (value: unknown): value is string => typeof value === "string" && value !== "";

/** Entries naming a version, a manifest and an integrity; the rest are ignored. */
export function feedVersions(versions: unknown[]): FeedVersion[] {
  return versions.filter((e): e is FeedVersion => {
    const entry = e as Record<string, unknown> | null;
    return !!entry && typeof entry === "object" && given(entry.version) && given(entry.manifest) && given(entry.integrity);
  });
}

/** Newest first; a version not like 1.2.3 fails with its own text. */
export function newestFirst<T extends { version: string }>(entries: T[]): T[] {
  for (const e of entries) parseVersion(e.version);
  return [...entries].sort((a, b) => compareVersions(b.version, a.version));
}

export interface Resolved {
  url: string;
  integrity: string;
  manifest: BuilderManifest;
  pkg: FetchedPackage;
}

export async function resolveBuilderUrl(text: string, request: RequestFn = hooks.fetch): Promise<Resolved> {
  const url = text.trim();
  refusePlainHttp(url, onPublisherHost(url));
  const bytes = await getBytes(onPublisherHost(url), request, { cache: "no-store" });
  const parsed = parseJsonBytes(bytes);
  if (!parsed) throw new Error(`not a builder manifest or versions URL: ${url}`);
  const versions = (parsed.value as { versions?: unknown } | null)?.versions;
  let pkg: FetchedPackage;
  if (Array.isArray(versions)) {
    const [chosen] = newestFirst(feedVersions(versions));
    if (!chosen) throw new Error(`${url} has no installable versions`);
    pkg = await fetchPackage(new URL(chosen.manifest, url).href, request, chosen.integrity, chosen.version);
  } else {
    pkg = await fetchPackage(url, request);
  }
  return { url: pkg.url, integrity: pkg.integrity, manifest: pkg.manifest, pkg };
}

/**
 * Installs exactly what `integrity` pins (of the `version` a feed lists, when
 * given), or what the URL resolves to; returns its record.
 */
export async function installBuilderFromUrl(
  text: string,
  integrity?: string,
  request: RequestFn = fetchWithPodRetry,
  version?: string,
): Promise<BuilderRecord> {
  const pkg =
    integrity !== undefined ? await fetchPackage(text.trim(), request, integrity, version) : (await resolveBuilderUrl(text, request)).pkg;
  await storePackage(pkg);
  return urlBuilderInfo(pkg);
}
