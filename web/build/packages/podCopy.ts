// A builder package copied into the user's pod, so every device and anybody
// rebuilding fetches the same bytes. A name and version, once there, never change.
import { slugOf } from "../../content";
import { bodyExcerpt, contentTypeFor, encodePath } from "../../lib";
import { integrityOf, parseVersion } from "../../model";
import { authFetch, authState, podStorageRoot, setTreePublic } from "../../pod";
import { checkManifest, raiseProblems, verifyPackageFiles, type BuilderManifest, type PackageFiles } from "./manifest";
import { urlBuilderInfo, type BuilderRecord } from "./record";
import { storePackage } from "./store";

const MANIFEST_FILE = "driftmark.builder.json";
const ERROR_BODY_CHARS = 200;

/** The folder name of a builder's copies. */
export function builderNameSlug(name: string): string {
  return slugOf(name);
}

async function put(url: string, body: Uint8Array, type: string): Promise<void> {
  const res = await authFetch(url, { method: "PUT", headers: { "Content-Type": type }, body: body as Uint8Array<ArrayBuffer> });
  if (!res.ok) throw new Error(`PUT ${url} → ${res.status}${await bodyExcerpt(res, ERROR_BODY_CHARS)}`);
}

/** The bytes of a copy already in the pod; undefined when there is none. */
async function publishedBytes(url: string): Promise<Uint8Array | undefined> {
  const res = await authFetch(url, { cache: "no-store" });
  if (res.status === 404) return undefined;
  // Any other refusal could hide a copy that must not be overwritten.
  if (!res.ok) throw new Error(`GET ${url} → ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

/** The name and version become folder names: neither may be empty or leave its folder. */
function folderProblems(manifest: BuilderManifest): string[] {
  const problems: string[] = [];
  if (typeof manifest.name !== "string" || builderNameSlug(manifest.name) === "") {
    problems.push(`manifest: name ${JSON.stringify(manifest.name)} has no letters or digits to name a folder`);
  }
  try {
    parseVersion(String(manifest.version));
  } catch (err) {
    problems.push(`manifest: ${(err as Error).message}`);
  }
  return problems;
}

export async function publishBuilderPackage(
  manifest: BuilderManifest,
  files: PackageFiles,
  manifestBytes?: Uint8Array,
): Promise<BuilderRecord & { isPublic?: boolean }> {
  const webId = authState().session?.webId;
  if (!webId) throw new Error("Sign in to publish a builder.");
  raiseProblems(checkManifest(manifest));
  raiseProblems(await verifyPackageFiles(manifest, files));
  raiseProblems(folderProblems(manifest));

  const bytes = manifestBytes ?? new TextEncoder().encode(`${JSON.stringify(manifest, null, 2)}\n`);
  const root = await podStorageRoot(webId, { strict: true });
  const folder = `${root}driftmark-builders/${builderNameSlug(manifest.name)}/${manifest.version}/`;
  const url = folder + MANIFEST_FILE;
  const integrity = await integrityOf(bytes as Uint8Array<ArrayBuffer>);
  const copy = { url, integrity, manifest, files };

  const existing = await publishedBytes(url);
  if (existing !== undefined) {
    if ((await integrityOf(existing as Uint8Array<ArrayBuffer>)) !== integrity) {
      throw new Error(
        `A different ${manifest.name} ${manifest.version} is already published. Bump "version" and package it again to publish a new one.`,
      );
    }
    await storePackage(copy);
    return urlBuilderInfo(copy);
  }

  // Only the files the manifest lists were verified, so only those are copied.
  const paths = Object.keys(manifest.files);
  for (const path of paths) await put(folder + encodePath(path), files.get(path)!, contentTypeFor(path));
  // The manifest last: a copy without it is not found, and is written again next time.
  await put(url, bytes, "application/json");

  let isPublic = true;
  try {
    await setTreePublic(folder, [...paths, MANIFEST_FILE], true, authFetch);
  } catch (err) {
    console.warn(`[builders] the copy at ${folder} isn't public`, err);
    isPublic = false;
  }
  await storePackage(copy);
  return { ...urlBuilderInfo(copy), isPublic };
}
