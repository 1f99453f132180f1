// Publishing a built site into the real Solid server of the run: the upload,
// who can read it anonymously as its visibility changes, and the marker file.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { signInForTest } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { authFetch } from "./auth";
import { listContainerTree } from "./containerTree";
import {
  mediaContainer,
  publishSiteJson,
  setSitePublic,
  siteContainer,
  uploadSiteFiles,
  withdrawSiteJson,
  type SiteFile,
} from "./sitePublishing";

const pod = inject("pod");
const run = crypto.randomUUID().slice(0, 8);
const siteId = `publish-${run}`;
let loopback: LoopbackHost;
let site: string;
let media: string;

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0xff, 0x80]);
const BUILD: SiteFile[] = [
  { path: "index.html", body: "<h1>Home</h1>" },
  { path: "press kit.html", body: "<h1>Über mich — café</h1>" },
  { path: "css/site.css", body: "h1 { color: teal; }" },
  { path: "img/dot.png", body: PNG },
  // The application owns .well-known/: a builder's marker must never reach the pod.
  { path: ".well-known/site.json", body: '{"version":"forged"}' },
  { path: ".well-known", body: "forged" },
];
// What anybody reads while the site is public: each page's URL path.
const PAGES = ["index.html", "press%20kit.html", "css/site.css", "img/dot.png"];

async function put(url: string, body: BodyInit, type: string): Promise<void> {
  const res = await authFetch(url, { method: "PUT", headers: { "Content-Type": type }, body });
  if (!res.ok) throw new Error(`PUT ${url}: ${res.status}`);
}

async function anonymousStatus(url: string): Promise<number> {
  const res = await fetch(url, { cache: "no-store", credentials: "omit" });
  await res.body?.cancel();
  return res.status;
}

/** Each URL with what an anonymous request for it answers. */
async function anonymousStatuses(urls: string[]): Promise<Record<string, number>> {
  const out: Record<string, number> = {};
  for (const url of urls) out[url] = await anonymousStatus(url);
  return out;
}

const everyone = (urls: string[], status: number) => Object.fromEntries(urls.map((u) => [u, status]));

beforeAll(async () => {
  loopback = await signInForTest(pod);
  site = await siteContainer(siteId);
  media = await mediaContainer(siteId);
  await put(`${media}x.png`, PNG, "image/png");
});
afterAll(async () => {
  await loopback.close();
});

describe("the site's folders", () => {
  it("lie under the pod's storage root", () => {
    expect(site).toBe(`${pod.pod}driftmark-sites/${siteId}/`);
    expect(media).toBe(`${pod.pod}driftmark-media/${siteId}/`);
  });

  it("hold an id from elsewhere as one folder name", async () => {
    expect(await siteContainer("../driftmark-data/x")).toBe(`${pod.pod}driftmark-sites/..%2Fdriftmark-data%2Fx/`);
    expect(await mediaContainer("a b?#")).toBe(`${pod.pod}driftmark-media/a%20b%3F%23/`);
    for (const id of ["..", ".", ""]) {
      await expect(siteContainer(id)).rejects.toThrow(`not a site id: "${id}"`);
      await expect(mediaContainer(id)).rejects.toThrow(`not a site id: "${id}"`);
    }
  });
});

describe("a published site", () => {
  // The steps below follow one site through its life, in order.
  it("is uploaded file by file, without anything under .well-known", async () => {
    const progress: [number, number][] = [];
    const result = await uploadSiteFiles(siteId, BUILD, (done, total) => progress.push([done, total]));
    expect(result).toEqual({ base: site, count: 4 });
    expect(progress).toEqual([[0, 4], [1, 4], [2, 4], [3, 4], [4, 4]]);
    expect(await listContainerTree(site, authFetch)).toEqual(["css/site.css", "img/dot.png", "index.html", "press%20kit.html"]);

    const page = await authFetch(`${site}press%20kit.html`);
    expect(page.headers.get("content-type")).toMatch(/^text\/html/);
    expect(await page.text()).toBe("<h1>Über mich — café</h1>");
    const css = await authFetch(`${site}css/site.css`);
    expect(css.headers.get("content-type")).toMatch(/^text\/css/);
    const image = await authFetch(`${site}img/dot.png`);
    expect(image.headers.get("content-type")).toBe("image/png");
    expect(new Uint8Array(await image.arrayBuffer())).toEqual(PNG);
    expect((await authFetch(`${site}.well-known/site.json`)).status).toBe(404);
  });

  it("is readable by nobody before it is made public", async () => {
    expect(await anonymousStatuses(PAGES.map((p) => site + p))).toEqual(everyone(PAGES.map((p) => site + p), 401));
  });

  it("is readable by anyone once public, with its images and its marker", async () => {
    const before = Date.now();
    const result = await setSitePublic(siteId, true);
    // The last listed file, the one with a blank in its name, is the one checked anonymously.
    expect(result.site).toEqual({ mode: "inherited" });
    expect(result.media).toEqual({ mode: "inherited" });
    await publishSiteJson(siteId);

    const readable = [...PAGES.map((p) => site + p), `${media}x.png`, `${site}.well-known/site.json`];
    expect(await anonymousStatuses(readable)).toEqual(everyone(readable, 200));
    const page = await fetch(`${site}press%20kit.html`, { cache: "no-store", credentials: "omit" });
    expect(await page.text()).toBe("<h1>Über mich — café</h1>");

    const marker = await fetch(`${site}.well-known/site.json`, { cache: "no-store", credentials: "omit" });
    expect(marker.headers.get("content-type")).toMatch(/^application\/json/);
    const json = await marker.json();
    expect(Object.keys(json).sort()).toEqual(["published", "version"]);
    expect(json.published).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(json.version).toBe(json.published);
    expect(Date.parse(json.published)).toBeGreaterThanOrEqual(before - 1000);
  });

  it("keeps the marker where custom domains look for it while public", async () => {
    await expect(withdrawSiteJson(siteId)).rejects.toThrow(new Error("site.json is still public"));
  });

  it("is readable by nobody once private: pages, images and marker", async () => {
    const result = await setSitePublic(siteId, false);
    expect(result.media).not.toBeNull();
    await withdrawSiteJson(siteId);

    const closed = [...PAGES.map((p) => site + p), `${media}x.png`, `${site}.well-known/site.json`, site, media];
    expect(await anonymousStatuses(closed)).toEqual(everyone(closed, 401));
    // Still there for its owner.
    expect((await authFetch(`${site}.well-known/site.json`)).status).toBe(200);
    expect((await authFetch(`${media}x.png`)).status).toBe(200);
  });

  it("is readable again once public again", async () => {
    await setSitePublic(siteId, true);
    await publishSiteJson(siteId);
    const readable = [...PAGES.map((p) => site + p), `${media}x.png`, `${site}.well-known/site.json`];
    expect(await anonymousStatuses(readable)).toEqual(everyone(readable, 200));
  });

  it("keeps a page an earlier build had when the new build lacks it", async () => {
    const next = BUILD.filter((f) => f.path !== "press kit.html").map((f) =>
      f.path === "index.html" ? { ...f, body: "<h1>Home, rebuilt</h1>" } : f,
    );
    expect(await uploadSiteFiles(siteId, next)).toEqual({ base: site, count: 3 });
    await setSitePublic(siteId, true);
    await publishSiteJson(siteId);

    const home = await fetch(`${site}index.html`, { cache: "no-store", credentials: "omit" });
    expect(await home.text()).toBe("<h1>Home, rebuilt</h1>");
    const old = await fetch(`${site}press%20kit.html`, { cache: "no-store", credentials: "omit" });
    expect(old.status).toBe(200);
    expect(await old.text()).toBe("<h1>Über mich — café</h1>");
  });
});

describe("file names with characters the server keeps as they are", () => {
  const named = `publish-named-${run}`;
  // The server reads "%27" as "'", so a signed request for the encoded name
  // is for another URL than the one it was signed for.
  const CASES = [
    ["it's.html", "it's.html"],
    ["notes (draft).html", "notes%20(draft).html"],
    ["wow!/index.html", "wow!/index.html"],
    ["a*b.css", "a*b.css"],
    ["(x)/y's.txt", "(x)/y's.txt"],
  ];
  const files: SiteFile[] = CASES.map(([path]) => ({ path, body: `<p>${path}</p>` }));
  let urls: string[];

  beforeAll(async () => {
    const container = await siteContainer(named);
    urls = CASES.map(([, urlPath]) => container + urlPath);
  });

  it("are uploaded and listed under the names the server gives them", async () => {
    expect(await uploadSiteFiles(named, files)).toEqual({ base: await siteContainer(named), count: CASES.length });
    expect(await listContainerTree(await siteContainer(named), authFetch)).toEqual(CASES.map(([, urlPath]) => urlPath).sort());
  });

  it("are readable by anyone once public", async () => {
    await setSitePublic(named, true);
    expect(await anonymousStatuses(urls)).toEqual(everyone(urls, 200));
    for (const [i, url] of urls.entries()) {
      expect(await (await fetch(url, { cache: "no-store", credentials: "omit" })).text()).toBe(`<p>${CASES[i][0]}</p>`);
    }
  });

  it("are readable by their owner only once private", async () => {
    await setSitePublic(named, false);
    expect(await anonymousStatuses(urls)).toEqual(everyone(urls, 401));
    for (const url of urls) expect((await authFetch(url)).status).toBe(200);
  });
});

describe("a site without images", () => {
  const bare = `publish-bare-${run}`;

  it("changes its own folder and reports no media folder", async () => {
    await uploadSiteFiles(bare, [{ path: "index.html", body: "<p>bare</p>" }]);
    const page = `${await siteContainer(bare)}index.html`;

    expect(await setSitePublic(bare, true)).toEqual({ site: { mode: "inherited" }, media: null });
    expect(await anonymousStatus(page)).toBe(200);
    expect(await setSitePublic(bare, false)).toEqual({ site: { mode: "inherited" }, media: null });
    expect(await anonymousStatus(page)).toBe(401);
  });
});

describe("a site made public after a publish", () => {
  it("is opened with the files just uploaded, reaching an earlier publish's page without listing the tree", async () => {
    const later = `publish-after-${run}`;
    await uploadSiteFiles(later, [{ path: "old/kept.html", body: "<p>old</p>" }]);
    await uploadSiteFiles(later, [{ path: "index.html", body: "<p>new</p>" }, { path: ".well-known/site.json", body: "{}" }]);
    const container = await siteContainer(later);
    const listings: string[] = [];
    const real = globalThis.fetch;
    globalThis.fetch = (input, init) => {
      const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
      if (headers.get("accept") === "application/ld+json") listings.push(String(input instanceof Request ? input.url : input));
      return real(input, init);
    };
    try {
      expect(await setSitePublic(later, true, ["index.html", ".well-known/site.json"])).toEqual({ site: { mode: "inherited" }, media: null });
    } finally {
      globalThis.fetch = real;
    }
    expect(listings.filter((url) => url.startsWith(container))).toEqual([]);
    expect(await anonymousStatus(`${container}old/kept.html`)).toBe(200);
    expect(await anonymousStatus(`${container}index.html`)).toBe(200);
  });
});

describe("a site never published", () => {
  it("can be switched either way before its first upload, which then follows the switch", async () => {
    const early = `publish-early-${run}`;
    await setSitePublic(early, false);
    await setSitePublic(early, true);
    await uploadSiteFiles(early, [{ path: "index.html", body: "<p>early</p>" }]);
    expect(await anonymousStatus(`${await siteContainer(early)}index.html`)).toBe(200);
  });
});

describe("the marker of a private site", () => {
  const lone = `publish-marker-${run}`;

  it("is made readable on its own, leaving the pages private, and withdrawn again", async () => {
    await uploadSiteFiles(lone, [{ path: "index.html", body: "<p>private</p>" }]);
    const container = await siteContainer(lone);
    const marker = `${container}.well-known/site.json`;

    await publishSiteJson(lone);
    expect(await anonymousStatuses([marker, `${container}index.html`])).toEqual({
      [marker]: 200,
      [`${container}index.html`]: 401,
    });
    await withdrawSiteJson(lone);
    expect(await anonymousStatus(marker)).toBe(401);
    expect((await authFetch(marker)).status).toBe(200);
  });

  it("fails to be written where .well-known is taken by a file", async () => {
    const taken = `publish-taken-${run}`;
    await put(`${await siteContainer(taken)}.well-known`, "not a folder", "text/plain");
    await expect(publishSiteJson(taken)).rejects.toThrow(/^PUT \.well-known\/site\.json → 403$/);
  });
});

describe("an upload the pod refuses", () => {
  it.each<[string, SiteFile, string]>([
    // "posts" is written as a file first, so nothing can be put below it.
    ["a page below a file", { path: "posts/first post.html", body: "<p>never</p>" }, "PUT posts/first post.html (text/html) → 403 Forbidden — "],
    // Nor can a build write a resource's access control.
    ["an access control document", { path: "index.html.acr", body: "<> a <#x> ." }, "PUT index.html.acr (application/octet-stream) → 501 Not Implemented — "],
  ])("fails at %s, naming the file, its type and the pod's answer, and keeps what was written", async (_, refusedFile, prefix) => {
    const id = `publish-refused-${crypto.randomUUID().slice(0, 8)}`;
    const files: SiteFile[] = [
      { path: "index.html", body: "<p>first</p>" },
      { path: "posts", body: "a file" },
      refusedFile,
      { path: "last.html", body: "<p>never</p>" },
    ];
    const progress: number[] = [];
    const failure = await uploadSiteFiles(id, files, (done) => progress.push(done)).catch((err: Error) => err);
    expect(failure).toBeInstanceOf(Error);
    const message = (failure as Error).message;
    expect(message.startsWith(prefix)).toBe(true);
    // The pod's own explanation, cut to 300 characters.
    expect(message.length).toBeGreaterThan(prefix.length);
    expect(message.length).toBeLessThanOrEqual(prefix.length + 300);
    expect(progress).toEqual([0, 1, 2]);
    expect(await listContainerTree(await siteContainer(id), authFetch)).toEqual(["index.html", "posts"]);
  });
});
