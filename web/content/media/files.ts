// The files of a site's media folder: which uploads it takes, under what name
// and type, and which addresses name one of its files.

/** The largest file an upload takes: 10 MiB. */
export const UPLOAD_LIMIT = 10 * 1024 * 1024;

const MIB = 1024 * 1024;

/** The image types a file name's extension stands for. */
export const IMAGE_TYPES: ReadonlyMap<string, string> = new Map([
  ["avif", "image/avif"],
  ["bmp", "image/bmp"],
  ["gif", "image/gif"],
  ["ico", "image/x-icon"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["png", "image/png"],
  ["svg", "image/svg+xml"],
  ["webp", "image/webp"],
]);

/** What an upload needs to know of a picked file. */
export interface PickedFile {
  name: string;
  type: string;
  size: number;
}

export interface UploadPlan {
  /** `{uuid}.{extension}`, or the UUID alone when the name has no image extension. */
  fileName: string;
  contentType: string;
}

function imageExtension(name: string): string | undefined {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return IMAGE_TYPES.has(extension) ? extension : undefined;
}

/** The stored name and type of a file to upload, or the reason it is refused; checked before any request. */
export function planUpload(file: PickedFile, id: string = crypto.randomUUID()): UploadPlan {
  if (file.size > UPLOAD_LIMIT) {
    throw new Error(`"${file.name}" is ${Math.round(file.size / MIB)} MB — the limit is 10 MB`);
  }
  const extension = imageExtension(file.name);
  const contentType = file.type.startsWith("image/") ? file.type : extension && IMAGE_TYPES.get(extension);
  if (!contentType) throw new Error(`"${file.name}" isn't a servable image type (jpg, png, gif, webp, svg, avif…)`);
  return { fileName: extension ? `${id}.${extension}` : id, contentType };
}

const UPLOADED_NAME = new RegExp(
  `^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(?:${[...IMAGE_TYPES.keys()].join("|")})$`,
  "i",
);

/**
 * A file below the folder as it is written: an address with dot segments
 * ("../", "%2e%2e/") begins with the folder's URL but resolves elsewhere.
 */
function fileBelow(address: string, folder: string): boolean {
  const rest = address.slice(folder.length);
  if (rest === "" || rest.endsWith("/") || /[?#]/.test(rest)) return false;
  try {
    return new URL(address).href === address;
  } catch {
    return false;
  }
}

/**
 * The URL in the site's media folder that a stored file address names, or
 * none: the application deletes nothing else. An address on the site's own
 * domain names a file of the folder only when its name is one an upload gives.
 */
export function fileOfSiteMedia(address: unknown, mediaFolder: string, domain?: string | null): string | undefined {
  if (typeof address !== "string") return undefined;
  if (address.startsWith(mediaFolder)) return fileBelow(address, mediaFolder) ? address : undefined;
  if (!domain) return undefined;
  const prefix = `https://${domain}/`;
  if (address.slice(0, prefix.length).toLowerCase() !== prefix.toLowerCase()) return undefined;
  const name = address.slice(prefix.length);
  return UPLOADED_NAME.test(name) ? mediaFolder + name : undefined;
}

/** A picture's address fit for `src`: http or https only, since the value may come from anywhere. */
export function pictureSrc(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  try {
    const url = new URL(value);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : undefined;
  } catch {
    return undefined;
  }
}
