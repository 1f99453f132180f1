import { describe, expect, it } from "vitest";
import { fileOfSiteMedia, pictureSrc, planUpload, UPLOAD_LIMIT } from "./files";

const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const file = (name: string, type = "", size = 1024) => ({ name, type, size });

describe("planUpload", () => {
  it.each<[string, string, string, string]>([
    ["an upper-case extension without a type", "photo.JPG", "", `${ID}.jpg`],
    ["an image type the table lacks", "scan.tiff", "image/tiff", ID],
    ["the file's own type over its extension", "photo.jpeg", "image/png", `${ID}.jpeg`],
    ["a non-image type, the extension's", "drawing.svg", "application/octet-stream", `${ID}.svg`],
    ["the last extension", "backup.tar.webp", "", `${ID}.webp`],
    ["an icon", "favicon.ICO", "", `${ID}.ico`],
    ["a name ending in a dot", "photo.", "image/avif", ID],
    ["no name", "", "image/gif", ID],
  ])("%s: %s (%s) is stored as %s", (_, name, type, stored) => {
    expect(planUpload(file(name, type), ID).fileName).toBe(stored);
  });

  it.each<[string, string, string]>([
    ["photo.JPG", "", "image/jpeg"],
    ["scan.tiff", "image/tiff", "image/tiff"],
    ["photo.jpeg", "image/png", "image/png"],
    ["drawing.svg", "application/octet-stream", "image/svg+xml"],
    ["favicon.ICO", "", "image/x-icon"],
    ["old.bmp", "", "image/bmp"],
    ["photo.heic", "image/heic", "image/heic"],
  ])("%s (%s) is sent as %s", (name, type, contentType) => {
    expect(planUpload(file(name, type), ID).contentType).toBe(contentType);
  });

  it.each<[string, string]>([
    ["notes.txt", "text/plain"],
    ["README", ""],
    ["scan.tiff", ""],
    // Names of the object prototype are no extensions.
    ["x.constructor", ""],
    ["movie.png.mp4", "video/mp4"],
  ])("refuses %s (%s)", (name, type) => {
    expect(() => planUpload(file(name, type), ID)).toThrow(new Error(`"${name}" isn't a servable image type (jpg, png, gif, webp, svg, avif…)`));
  });

  it("takes a file of exactly 10 MiB and refuses one byte more", () => {
    expect(UPLOAD_LIMIT).toBe(10 * 1024 * 1024);
    expect(planUpload(file("big.png", "image/png", UPLOAD_LIMIT), ID)).toEqual({ fileName: `${ID}.png`, contentType: "image/png" });
    expect(() => planUpload(file("big.png", "image/png", UPLOAD_LIMIT + 1), ID)).toThrow(
      new Error('"big.png" is 10 MB — the limit is 10 MB'),
    );
  });

  it.each<[number, string]>([
    [10.6 * 1024 * 1024, "11"],
    [25.4 * 1024 * 1024, "25"],
    [3 * 1024 * 1024 * 1024, "3072"],
  ])("names a file of %d bytes as %s MB", (size, mb) => {
    expect(() => planUpload(file("huge.jpg", "image/jpeg", size), ID)).toThrow(new Error(`"huge.jpg" is ${mb} MB — the limit is 10 MB`));
  });

  it("refuses a file too large before looking at its type", () => {
    expect(() => planUpload(file("notes.txt", "text/plain", UPLOAD_LIMIT * 2), ID)).toThrow(`"notes.txt" is 20 MB — the limit is 10 MB`);
  });

  it("names each upload anew", () => {
    const [a, b] = [planUpload(file("a.png")), planUpload(file("a.png"))];
    expect(a.fileName).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.png$/);
    expect(a.fileName).not.toBe(b.fileName);
  });
});

describe("fileOfSiteMedia", () => {
  const MEDIA = "http://localhost:3000/alice/driftmark-media/studio/";
  const D = "photos.example.org";

  it.each<[string, unknown, string | null | undefined, string | undefined]>([
    ["a file of the folder", `${MEDIA}${ID}.png`, undefined, `${MEDIA}${ID}.png`],
    ["a file of the folder with a domain set", `${MEDIA}${ID}.png`, D, `${MEDIA}${ID}.png`],
    ["a name without extension", `${MEDIA}${ID}`, undefined, `${MEDIA}${ID}`],
    ["a file on the domain", `https://${D}/${ID}.png`, D, `${MEDIA}${ID}.png`],
    ["letter case on the domain", `https://PHOTOS.example.org/${ID.toUpperCase()}.JPEG`, D, `${MEDIA}${ID.toUpperCase()}.JPEG`],
    ["each image extension", `https://${D}/${ID}.avif`, D, `${MEDIA}${ID}.avif`],
    ["not a string", 42, D, undefined],
    ["no value", undefined, D, undefined],
    ["a list", [`${MEDIA}${ID}.png`], D, undefined],
    ["the folder itself", MEDIA, D, undefined],
    ["a folder below it", `${MEDIA}old/`, D, undefined],
    ["a dot segment out of the folder", `${MEDIA}../../driftmark-sites/studio/index.html`, D, undefined],
    ["an encoded dot segment", `${MEDIA}%2e%2e/%2E%2E/driftmark-data/studio/`, D, undefined],
    ["a backslash segment", `${MEDIA}..\\index.html`, D, undefined],
    ["a query", `${MEDIA}${ID}.png?x=1`, D, undefined],
    ["another site's folder", `http://localhost:3000/alice/driftmark-media/studio-2/${ID}.png`, D, undefined],
    ["the domain without a domain set", `https://${D}/${ID}.png`, undefined, undefined],
    ["the domain with an empty one", `https://${D}/${ID}.png`, "", undefined],
    ["a page on the domain", `https://${D}/index.html`, D, undefined],
    ["a UUID without extension on the domain", `https://${D}/${ID}`, D, undefined],
    ["an extension the table lacks", `https://${D}/${ID}.tiff`, D, undefined],
    ["a folder on the domain", `https://${D}/media/${ID}.png`, D, undefined],
    ["a query on the domain", `https://${D}/${ID}.png?v=2`, D, undefined],
    ["a dot segment on the domain", `https://${D}/${ID}.png/../../x`, D, undefined],
    ["a longer last group", `https://${D}/${ID}0.png`, D, undefined],
    ["a non-hex digit", `https://${D}/${ID.replace("0f", "0g")}.png`, D, undefined],
    ["plain http on the domain", `http://${D}/${ID}.png`, D, undefined],
    ["a host that only begins like it", `https://${D}.evil.test/${ID}.png`, D, undefined],
    ["a host that ends like it", `https://x${D}/${ID}.png`, D, undefined],
  ])("%s", (_, address, domain, expected) => {
    expect(fileOfSiteMedia(address, MEDIA, domain)).toBe(expected);
  });
});

describe("pictureSrc", () => {
  it.each<[unknown, string | undefined]>([
    ["https://photos.example.org/a.png", "https://photos.example.org/a.png"],
    ["http://localhost:3000/alice/a.png", "http://localhost:3000/alice/a.png"],
    ["HTTPS://Photos.Example.org/a b.png", "https://photos.example.org/a%20b.png"],
    ["javascript:alert(1)", undefined],
    [" javascript:alert(1)", undefined],
    ["data:image/svg+xml,<svg onload=alert(1)>", undefined],
    ["blob:https://photos.example.org/1", undefined],
    ["file:///etc/passwd", undefined],
    ["app://kelvane/index.html", undefined],
    ["/relative.png", undefined],
    ["", undefined],
    [42, undefined],
    [{ "@id": "https://photos.example.org/a.png" }, undefined],
  ])("%j gives %j", (value, expected) => {
    expect(pictureSrc(value)).toBe(expected);
  });
});
