// A site's media: the folder in the pod its images are uploaded to, the
// upload that makes a file and its Image item at once, and deleting a file.
import { bodyExcerpt } from "../../lib";
import { authFetch, authState, ensureContainer, mediaContainer, normalizeHostname, setTreePublic } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { newItemId } from "../ids";
import { createItem } from "../items";
import { activeSiteDocument } from "../sites";
import { fileOfSiteMedia, planUpload, type PickedFile } from "./files";
import { endUpload, startUpload } from "./uploads";

export const OPEN_SITE_FIRST = "open this site first — its images live with it";
export const SIGN_IN_TO_UPLOAD = "sign in to upload — images live in your pod";
export const SIGN_IN_TO_DELETE_FILES = "sign in to delete files from your pod";
export const NOT_THIS_SITES_MEDIA = "this file isn't in this site's media — the app won't delete it";

const ERROR_BODY_CHARS = 200;

const signedIn = () => authState().session !== null;

/** The site's media folder in the pod, or none while nobody is signed in. */
export async function mediaFolderOf(siteId: string): Promise<string | null> {
  if (!signedIn()) return null;
  return mediaContainer(siteId);
}

/** The site document's custom domain; a value that is no host name (another device wrote it) counts as none. */
export function siteDomain(site: Doc | undefined): string | undefined {
  const domain = site?.domain;
  if (typeof domain !== "string") return undefined;
  try {
    return normalizeHostname(domain);
  } catch {
    return undefined;
  }
}

/**
 * Puts the file into the site's media folder, public when the site is, and
 * makes its Image item; gives the item's id. From the first request on, the
 * upload's record says how it went.
 */
export async function uploadImage(siteId: string, file: PickedFile & Blob): Promise<string> {
  const site = activeSiteDocument(siteId);
  if (!site) throw new Error(OPEN_SITE_FIRST);
  if (!signedIn()) throw new Error(SIGN_IN_TO_UPLOAD);
  const { fileName, contentType } = planUpload(file);
  const record = startUpload(siteId, file.name || fileName);
  try {
    const folder = await mediaContainer(siteId);
    await ensureContainer(new URL("../", folder).href, authFetch);
    await ensureContainer(folder, authFetch);
    const res = await authFetch(folder + fileName, { method: "PUT", headers: { "Content-Type": contentType }, body: file });
    if (!res.ok) throw new Error(`upload → ${res.status} ${res.statusText}${await bodyExcerpt(res, ERROR_BODY_CHARS)}`);
    if (site.public === true) await setTreePublic(folder, [fileName], true, authFetch);
    const domain = siteDomain(site);
    const item = await createItem(siteId, {
      "@id": newItemId(),
      "@type": "Image",
      file: domain ? `https://${domain}/${fileName}` : folder + fileName,
      alt: "",
    });
    endUpload(siteId, record);
    return String(item["@id"]);
  } catch (err) {
    endUpload(siteId, record, messageOf(err));
    throw err;
  }
}

/** Uploads a picked file as the screens do: a failure is shown, and gives none. */
export async function uploadPicked(siteId: string, file: File): Promise<string | undefined> {
  try {
    return await uploadImage(siteId, file);
  } catch (err) {
    showNotification("Couldn't upload the image", { description: messageOf(err), destructive: true, long: true });
    return undefined;
  }
}

/** Deletes the file an Image item's address names in the site's media folder; gives the deleted URL. The item stays. */
export async function deleteMediaFile(siteId: string, address: unknown, mediaFolder: string, domain?: string | null): Promise<string> {
  if (!signedIn()) throw new Error(SIGN_IN_TO_DELETE_FILES);
  const url = fileOfSiteMedia(address, mediaFolder, domain);
  if (!url) throw new Error(NOT_THIS_SITES_MEDIA);
  const res = await authFetch(url, { method: "DELETE" });
  await res.body?.cancel();
  if (!res.ok && res.status !== 404) throw new Error(`delete → ${res.status} ${res.statusText}`);
  console.info(`[media] ${siteId}: deleted ${url}`);
  return url;
}
