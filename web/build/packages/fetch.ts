// Fetching a builder package by URL: the manifest, its pin, its checks, and
// only then its files, one at a time, each checked against the manifest.
import { isPlainHttpElsewhere, type RequestFn } from "../../lib";
import { integrityOf } from "../../model";
import { onPublisherHost } from "./config";
import { checkManifest, PackageCheckError, raiseProblems, verifyPackageFiles, type BuilderManifest, type PackageFiles } from "./manifest";
import type { FetchedPackage } from "./record";

/** Why a package address in the clear is refused (the install dialog's own words). */
export const NOT_PUBLISHED_URL = "On this device, paste a published builder's URL (…/driftmark.builder.json).";

/** Refuses plain http off this machine: neither a pin nor a feed can vouch for what arrives that way. */
export function refusePlainHttp(...urls: string[]): void {
  if (urls.some(isPlainHttpElsewhere)) throw new Error(NOT_PUBLISHED_URL);
}

/** The body of a successful answer; "GET <url> → <status>" otherwise. */
export async function getBytes(url: string, request: RequestFn, init?: RequestInit): Promise<Uint8Array> {
  const res = await request(url, init);
  if (!res.ok) throw new Error(`GET ${url} → ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

/** Strict UTF-8 JSON; undefined for anything else. */
export function parseJsonBytes(bytes: Uint8Array): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes)) };
  } catch {
    return undefined;
  }
}

/**
 * The verified package at `url`. With `integrity`, the manifest's bytes must be
 * exactly those pinned; with `version` (what a feed lists), the manifest must
 * be of that version. `url` stays the package's address; the request may go
 * to the configured publisher host.
 */
export async function fetchPackage(url: string, request: RequestFn, integrity?: string, version?: string): Promise<FetchedPackage> {
  refusePlainHttp(url, onPublisherHost(url));
  const manifestBytes = await getBytes(onPublisherHost(url), request);
  const actual = await integrityOf(manifestBytes as Uint8Array<ArrayBuffer>);
  if (integrity !== undefined && integrity !== actual) {
    throw new PackageCheckError([
      `the package at ${url} has changed since it was installed (expected ${integrity}, got ${actual})`,
    ]);
  }
  const parsed = parseJsonBytes(manifestBytes);
  if (!parsed) throw new PackageCheckError([`not a builder manifest: ${url}`]);
  // Nothing the manifest names is requested before the manifest itself is sound.
  raiseProblems(checkManifest(parsed.value));
  const manifest = parsed.value as BuilderManifest;
  // A feed's integrity only vouches for the bytes; the version it claims is checked here.
  if (version !== undefined && manifest.version !== version) {
    throw new PackageCheckError([`the package at ${url} isn't the version its feed lists (expected ${version}, got ${manifest.version})`]);
  }
  const files: PackageFiles = new Map();
  for (const path of Object.keys(manifest.files)) {
    files.set(path, await getBytes(onPublisherHost(new URL(path, url).href), request));
  }
  raiseProblems(await verifyPackageFiles(manifest, files));
  return { url, integrity: actual, manifest, manifestBytes, files };
}
