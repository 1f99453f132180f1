// The media library against the real Solid server of the run: uploads into a
// site's media folder, who can read them, the Image items they make, and
// deleting files only of that folder.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { authState, signOut } from "../../pod";
import type { CatalogueEntry } from "../../registry";
import { setActiveSite, storageState } from "../../storage";
import type { Doc } from "../../store";
import { startContentDevice, type ContentDevice } from "../../tests/it/content-device";
import { until } from "../../tests/it/other-device";
import { authFetch } from "../../tests/it/signed-in";
import { newSite, readItem, updateItem } from "..";
import {
  deleteMediaFile,
  mediaFolderOf,
  NOT_THIS_SITES_MEDIA,
  OPEN_SITE_FIRST,
  SIGN_IN_TO_DELETE_FILES,
  SIGN_IN_TO_UPLOAD,
  UPLOAD_LIMIT,
  uploadImage,
  uploadsOf,
} from ".";

const SERVICES: CatalogueEntry = { id: "professional-services", name: "Professional Services", source: "seed" };
const DOMAIN = "photos.example.org";
const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
// A 1×1 PNG.
const PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9GtQAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
);

let device: ContentDevice;

const rand = () => crypto.randomUUID().slice(0, 8);
const png = (name = "dot.png", type = "image/png") => new File([PNG], name, { type });

async function status(url: string, anonymous: boolean): Promise<number> {
  const res = anonymous ? await fetch(url, { cache: "no-store", credentials: "omit" }) : await authFetch(url);
  await res.body?.cancel();
  return res.status;
}

/** A new site with `members` in its document, open as the active site; gives its id and media folder. */
async function openSite(members: Doc = {}): Promise<{ siteId: string; media: string }> {
  const siteId = await newSite(`Studio ${rand()}`, SERVICES);
  device.graphs.add(`driftmark/${siteId}`);
  if (Object.keys(members).length > 0) await updateItem(siteId, siteId, members);
  await setActiveSite(siteId);
  await until("the site open", () => {
    const site = storageState().activeSite?.docs.find((d) => d["@id"] === siteId);
    return site && Object.entries(members).every(([k, v]) => site[k] === v);
  });
  return { siteId, media: (await mediaFolderOf(siteId))! };
}

async function uploaded(siteId: string, itemId: string): Promise<{ item: Doc; name: string }> {
  const item = (await readItem(siteId, itemId))!;
  return { item, name: String(item.file).split("/").pop()! };
}

beforeAll(async () => {
  device = await startContentDevice("md", [SERVICES]);
});

afterAll(async () => {
  await setActiveSite(null);
  await device?.close();
});

describe("the media folder", () => {
  it("is the site's folder under driftmark-media/ of the pod", async () => {
    expect(await mediaFolderOf("studio")).toBe(`${device.account.pod}driftmark-media/studio/`);
  });
});

describe("uploading an image", () => {
  it("to a public site: one Image item pointing at the file, which anybody can read at once", async () => {
    const { siteId, media } = await openSite({ public: true });
    const itemId = await uploadImage(siteId, png());
    const { item, name } = await uploaded(siteId, itemId);
    expect(itemId).toMatch(new RegExp(`^${UUID}$`));
    expect(item).toMatchObject({ "@id": itemId, "@type": "Image", alt: "" });
    expect(name).toMatch(new RegExp(`^${UUID}\\.png$`));
    expect(item.file).toBe(media + name);
    expect(name).not.toBe(`${itemId}.png`);

    const res = await fetch(media + name, { cache: "no-store", credentials: "omit" });
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toBe("image/png");
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(PNG);
    expect(uploadsOf(siteId)).toEqual([{ id: expect.any(String), name: "dot.png", state: "done" }]);
  });

  it("to a private site: the owner reads the file, nobody else", async () => {
    const { siteId, media } = await openSite();
    const { item, name } = await uploaded(siteId, await uploadImage(siteId, png()));
    expect(item.file).toBe(media + name);
    expect(await status(media + name, false)).toBe(200);
    expect([401, 403]).toContain(await status(media + name, true));
  });

  it("stores a type without an extension of its own under that type, and an extension without a type under the extension's", async () => {
    const { siteId, media } = await openSite();
    const scan = await uploaded(siteId, await uploadImage(siteId, png("scan.tiff", "image/tiff")));
    const photo = await uploaded(siteId, await uploadImage(siteId, png("photo.JPG", "")));
    expect(scan.name).toMatch(new RegExp(`^${UUID}$`));
    expect(photo.name).toMatch(new RegExp(`^${UUID}\\.jpg$`));
    expect((await authFetch(media + scan.name)).headers.get("content-type")).toBe("image/tiff");
    expect((await authFetch(media + photo.name)).headers.get("content-type")).toBe("image/jpeg");
    expect(uploadsOf(siteId).map((u) => [u.name, u.state])).toEqual([
      ["scan.tiff", "done"],
      ["photo.JPG", "done"],
    ]);
  });

  it("takes 10 MiB, and refuses one byte more before any request", async () => {
    const { siteId, media } = await openSite();
    await expect(uploadImage(siteId, new File([new Uint8Array(UPLOAD_LIMIT + 1)], "big.png", { type: "image/png" }))).rejects.toThrow(
      new Error('"big.png" is 10 MB — the limit is 10 MB'),
    );
    // Nothing was asked of the pod: not even the site's folder was made.
    expect(await status(media, false)).toBe(404);
    expect(uploadsOf(siteId)).toEqual([]);

    const { name } = await uploaded(siteId, await uploadImage(siteId, new File([new Uint8Array(UPLOAD_LIMIT)], "big.png", { type: "image/png" })));
    const head = await authFetch(media + name, { method: "HEAD" });
    expect(head.headers.get("content-length")).toBe(String(UPLOAD_LIMIT));
  });

  it("on a site with a custom domain, points the item at the domain", async () => {
    const { siteId, media } = await openSite({ domain: DOMAIN });
    const { item, name } = await uploaded(siteId, await uploadImage(siteId, png()));
    expect(item.file).toBe(`https://${DOMAIN}/${name}`);
    expect(await status(media + name, false)).toBe(200);
  });

  it("refuses a site that isn't open, with no record", async () => {
    const { siteId: open } = await openSite();
    const { siteId: other } = await openSite();
    await setActiveSite(open);
    await until("the first site open again", () => storageState().activeSite?.id === open);
    await expect(uploadImage(other, png())).rejects.toThrow(new Error(OPEN_SITE_FIRST));
    expect(uploadsOf(other)).toEqual([]);
  });

  it("a request that fails marks the record with the failure, and makes no item", async () => {
    const { siteId, media } = await openSite();
    // A document where the site's folder would be: the folder cannot be made.
    const blocker = media.slice(0, -1);
    expect((await authFetch(blocker, { method: "PUT", headers: { "Content-Type": "text/plain" }, body: "x" })).ok).toBe(true);
    const failure = await uploadImage(siteId, png()).then(
      () => undefined,
      (err: Error) => err.message,
    );
    expect(failure).toMatch(/^couldn't create the container .+ \(\d{3} .*\)$/);
    expect(uploadsOf(siteId)).toEqual([{ id: expect.any(String), name: "dot.png", state: "error", error: failure }]);
    expect(storageState().activeSite?.docs.filter((d) => d["@type"] === "Image")).toEqual([]);
  });

  it("a refused PUT fails with the server's status and the start of its answer", async () => {
    const { siteId } = await openSite();
    const failure = await uploadImage(siteId, png("odd.png", "image/")).then(
      () => undefined,
      (err: Error) => err.message,
    );
    expect(failure).toMatch(/^upload → 4\d\d [A-Za-z ]+ — .+/s);
    expect(failure!.length).toBeLessThanOrEqual("upload → 400 Bad Request — ".length + 200);
    expect(uploadsOf(siteId).map((u) => [u.state, u.error])).toEqual([["error", failure]]);
  });
});

describe("deleting an uploaded file", () => {
  it("removes it for the owner and for anybody; the item stays, and a second delete succeeds", async () => {
    const { siteId, media } = await openSite({ public: true });
    const itemId = await uploadImage(siteId, png());
    const { item, name } = await uploaded(siteId, itemId);
    expect(await status(media + name, true)).toBe(200);

    expect(await deleteMediaFile(siteId, item.file, media)).toBe(media + name);
    expect(await status(media + name, false)).toBe(404);
    expect(await status(media + name, true)).toBe(404);
    expect(await readItem(siteId, itemId)).toMatchObject({ file: media + name });
    expect(await deleteMediaFile(siteId, item.file, media)).toBe(media + name);
  });

  it("on a custom domain, removes the same name in the media folder", async () => {
    const { siteId, media } = await openSite({ domain: DOMAIN });
    const { item, name } = await uploaded(siteId, await uploadImage(siteId, png()));
    expect(await deleteMediaFile(siteId, item.file, media, DOMAIN)).toBe(media + name);
    expect(await status(media + name, false)).toBe(404);
  });

  it("refuses any address that isn't a file of the site's media, and leaves the file it names", async () => {
    const { siteId, media } = await openSite({ domain: DOMAIN });
    const { name } = await uploaded(siteId, await uploadImage(siteId, png()));
    const page = `${device.account.pod}driftmark-sites/${siteId}/keep.html`;
    expect((await authFetch(page, { method: "PUT", headers: { "Content-Type": "text/html" }, body: "<p>kept</p>" })).ok).toBe(true);
    const dotted = `${media}../../driftmark-sites/${siteId}/keep.html`;
    // What the server would delete for it, were it sent as written.
    expect(new URL(dotted).href).toBe(page);
    for (const address of [
      dotted,
      `${media}%2e%2e/%2e%2e/driftmark-sites/${siteId}/keep.html`,
      `https://${DOMAIN}/keep.html`,
      `https://${DOMAIN}/${name.replace(".png", "")}`,
      `https://${DOMAIN}/${name.replace(".png", ".html")}`,
      `https://${DOMAIN}/x/../${name}`,
      `http://${DOMAIN}/${name}`,
      `https://elsewhere.example/${name}`,
      page,
      media,
    ]) {
      await expect(deleteMediaFile(siteId, address, media, DOMAIN), address).rejects.toThrow(new Error(NOT_THIS_SITES_MEDIA));
    }
    expect(await status(page, false)).toBe(200);
    expect(await status(media + name, false)).toBe(200);
  });
});

describe("signed out", () => {
  beforeAll(async () => {
    await signOut();
    await until("signed out", () => !authState().session);
  });

  it("there is no media folder, and neither uploads nor deletions start", async () => {
    const siteId = storageState().activeSite!.id;
    expect(await mediaFolderOf(siteId)).toBeNull();
    await expect(uploadImage(siteId, png())).rejects.toThrow(new Error(SIGN_IN_TO_UPLOAD));
    const media = `${device.account.pod}driftmark-media/${siteId}/`;
    await expect(deleteMediaFile(siteId, `${media}${crypto.randomUUID()}.png`, media)).rejects.toThrow(new Error(SIGN_IN_TO_DELETE_FILES));
  });
});
