// A site in the pod: uploading its built files, switching who may read them,
// the public marker that custom domains look for, and the domain setting.
import { bodyExcerpt, contentTypeFor, encodePath, encodeSegment } from "../lib";
import { authFetch } from "./auth";
import { authState } from "./authState";
import { listContainerTree } from "./containerTree";
import { anonymousStatus, setResourcePublic, setTreePublic, type TreeMode } from "./solid-acp";
import { podStorageRoot } from "./storageRoot";

/** The host the domain field shows as its placeholder and names in its errors. */
export const EXAMPLE_HOST = "blog.example.com";

const MARKER = ".well-known/site.json";
const ERROR_BODY_CHARS = 300;

export interface SiteFile {
  path: string;
  body: string | Uint8Array;
}

function signedInWebId(): string {
  const webId = authState().session?.webId;
  if (!webId) throw new Error("not signed in");
  return webId;
}

/** A site id as one folder name; a dot segment would resolve to the folder above. */
function siteSegment(siteId: string): string {
  if (siteId === "" || siteId === "." || siteId === "..") throw new Error(`not a site id: "${siteId}"`);
  return encodeSegment(siteId);
}

async function containerOf(folder: string, siteId: string): Promise<string> {
  const webId = signedInWebId();
  const segment = siteSegment(siteId);
  // A root that cannot be found fails rather than falling back: a guess would put the site elsewhere.
  const root = await podStorageRoot(webId, { strict: true });
  return `${root}${folder}/${segment}/`;
}

export function siteContainer(siteId: string): Promise<string> {
  return containerOf("driftmark-sites", siteId);
}

export function mediaContainer(siteId: string): Promise<string> {
  return containerOf("driftmark-media", siteId);
}

export function inboxContainer(siteId: string): Promise<string> {
  return containerOf("driftmark-inbox", siteId);
}

function isWellKnown(path: string): boolean {
  return path === ".well-known" || path.startsWith(".well-known/");
}

export async function uploadSiteFiles(
  siteId: string,
  files: SiteFile[],
  onProgress?: (done: number, total: number) => void,
): Promise<{ base: string; count: number }> {
  const base = await siteContainer(siteId);
  const uploads = files.filter((f) => !isWellKnown(f.path));
  onProgress?.(0, uploads.length);
  let count = 0;
  for (const file of uploads) {
    const type = contentTypeFor(file.path);
    const body = typeof file.body === "string" ? new TextEncoder().encode(file.body) : file.body;
    const res = await authFetch(base + encodePath(file.path), {
      method: "PUT",
      headers: { "Content-Type": type },
      body: body as Uint8Array<ArrayBuffer>,
    });
    if (!res.ok) {
      throw new Error(`PUT ${file.path} (${type}) → ${res.status} ${res.statusText}${await bodyExcerpt(res, ERROR_BODY_CHARS)}`);
    }
    count++;
    onProgress?.(count, uploads.length);
  }
  return { base, count };
}

/** Listed URL paths back to the file paths setTreePublic encodes itself. */
function decodedPaths(urlPaths: string[]): string[] {
  return urlPaths.map((p) => p.split("/").map(decodeURIComponent).join("/"));
}

async function setContainerTreePublic(container: string, isPublic: boolean): Promise<TreeMode> {
  const paths = decodedPaths(await listContainerTree(container, authFetch));
  return setTreePublic(container, paths, isPublic, authFetch);
}

/**
 * Public with the files just uploaded: when the folder's own policy reaches
 * them, the rest of the tree is covered too and is never listed (one request
 * per folder, the larger part of a big site's publish).
 */
function setUploadedTreePublic(container: string, uploaded: string[]): Promise<TreeMode> {
  const listed = async () => decodedPaths(await listContainerTree(container, authFetch));
  return setTreePublic(container, uploaded.filter((path) => !isWellKnown(path)), true, authFetch, listed);
}

/** `uploaded`: the paths a publish has just written, when making the site public after it. */
export async function setSitePublic(
  siteId: string,
  isPublic: boolean,
  uploaded?: string[],
): Promise<{ site: TreeMode; media: TreeMode | null }> {
  const folder = await siteContainer(siteId);
  const site = isPublic && uploaded?.length ? await setUploadedTreePublic(folder, uploaded) : await setContainerTreePublic(folder, isPublic);
  const media = await mediaContainer(siteId);
  const head = await authFetch(media, { method: "HEAD" });
  if (head.status === 404) return { site, media: null };
  // Anything but "absent" is no reason to leave the images as they were.
  if (!head.ok) throw new Error(`HEAD ${media} → ${head.status}`);
  return { site, media: await setContainerTreePublic(media, isPublic) };
}

export async function publishSiteJson(siteId: string): Promise<void> {
  const container = await siteContainer(siteId);
  const url = container + MARKER;
  const now = new Date().toISOString();
  const res = await authFetch(url, {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ version: now, published: now }),
  });
  if (!res.ok) throw new Error(`PUT ${MARKER} → ${res.status}`);
  if ((await anonymousStatus(url)) === 200) return;
  await setResourcePublic(`${container}.well-known/`, true, authFetch);
  await setResourcePublic(url, true, authFetch);
  if ((await anonymousStatus(url)) !== 200) throw new Error("site.json isn't public");
}

export async function withdrawSiteJson(siteId: string): Promise<void> {
  const container = await siteContainer(siteId);
  const url = container + MARKER;
  if ((await anonymousStatus(url)) !== 200) return;
  await setResourcePublic(url, false, authFetch);
  try {
    await setResourcePublic(`${container}.well-known/`, false, authFetch);
  } catch (err) {
    console.warn("[publish] .well-known/ left as it was", err);
  }
  if ((await anonymousStatus(url)) === 200) throw new Error("site.json is still public");
}

const MAX_HOSTNAME = 253;
const LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

/** The host name to save, undefined for none; the error text is shown under the field. */
export function normalizeHostname(text: string): string | undefined {
  const typed = text.trim();
  const name = typed.toLowerCase().replace(/\.$/, "");
  if (name === "") return undefined;
  const refusal = `"${typed}" isn't a hostname (like ${EXAMPLE_HOST})`;
  // Checked on the typed text: some non-ASCII letters lower-case to ASCII ones (the Kelvin sign U+212A to "k").
  if (/[^\x00-\x7f]/.test(typed)) throw new Error(`${refusal} — use its punycode form (xn--…)`);
  const labels = name.split(".");
  if (
    name.length > MAX_HOSTNAME ||
    labels.length < 2 ||
    !labels.every((label) => LABEL.test(label)) ||
    /^[0-9]+$/.test(labels[labels.length - 1])
  ) {
    throw new Error(refusal);
  }
  return name;
}

export interface PublishedSiteConfig {
  domain?: string | null;
  public?: boolean | null;
  published?: string | null;
}

/** Where a visitor finds the site: its own domain while public, else the pod's copy. */
export function publishedUrl(config: PublishedSiteConfig): string | undefined {
  if (config.domain && config.public === true) return `https://${config.domain}/`;
  if (config.published) return `${config.published}index.html`;
  return undefined;
}
