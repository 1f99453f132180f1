import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EXAMPLE_HOST,
  mediaContainer,
  normalizeHostname,
  publishedUrl,
  publishSiteJson,
  setSitePublic,
  siteContainer,
  uploadSiteFiles,
  withdrawSiteJson,
} from "./sitePublishing";

const label = (n: number, c = "a") => c.repeat(n);
/** Four labels, the last `last` characters long: 192 + `last` characters in all. */
const long = (last: number) => [label(63, "a"), label(63, "b"), label(63, "c"), label(last, "d")].join(".");

describe("normalizeHostname", () => {
  it.each<[string, string | undefined]>([
    ["Blog.Example.COM.", "blog.example.com"],
    ["  shop.example.org  ", "shop.example.org"],
    ["xn--caf-dma.example", "xn--caf-dma.example"],
    ["a-b.c1", "a-b.c1"],
    ["123.example.com", "123.example.com"],
    ["www.example.42a", "www.example.42a"],
    [`${label(63)}.com`, `${label(63)}.com`],
    [long(61), long(61)],
    [`${long(61)}.`, long(61)],
    ["", undefined],
    ["   ", undefined],
  ])("%j is saved as %j", (text, name) => {
    expect(normalizeHostname(text)).toBe(name);
  });

  it.each<[string, string]>([
    ["localhost", "a single label"],
    ["Intranet.", "a single label with a final dot"],
    ["192.168.1.20", "an all-digit last label"],
    ["example.123", "an all-digit last label"],
    [`${label(64)}.com`, "a 64-character label"],
    [long(62), "254 characters"],
    ["-blog.example.com", "a leading hyphen"],
    ["blog-.example.com", "a trailing hyphen"],
    ["blog.example.com-", "a trailing hyphen on the last label"],
    ["blog..example.com", "an empty label"],
    ["blog.example.com..", "two final dots"],
    [".example.com", "a leading dot"],
    ["blog_1.example.com", "an underscore"],
    ["blog example.com", "a blank inside"],
    ["https://blog.example.com", "a scheme"],
    ["blog.example.com/path", "a path"],
    ["blog.example.com:8080", "a port"],
  ])("%j is refused: %s", (text) => {
    expect(() => normalizeHostname(text)).toThrow(new Error(`"${text.trim()}" isn't a hostname (like ${EXAMPLE_HOST})`));
  });

  it.each<[string]>([["café.example.com"], ["BÜCHER.de"], ["例え.jp"], ["\u212Aelvane.com"]])(
    "%j is refused with the punycode advice",
    (text) => {
      expect(() => normalizeHostname(text)).toThrow(
        new Error(`"${text}" isn't a hostname (like ${EXAMPLE_HOST}) — use its punycode form (xn--…)`),
      );
    },
  );

  it("quotes the text as typed, without the blanks around it", () => {
    expect(() => normalizeHostname("  Local.Host.123. ")).toThrow(`"Local.Host.123." isn't a hostname`);
  });

  it("gives an example the rules accept", () => {
    expect(normalizeHostname(EXAMPLE_HOST)).toBe(EXAMPLE_HOST);
  });
});

describe("publishedUrl", () => {
  const container = "https://pod.test/alice/driftmark-sites/my-site/";
  it.each<[string, Parameters<typeof publishedUrl>[0], string | undefined]>([
    ["a public site with a domain", { domain: "blog.example.com", public: true, published: container }, "https://blog.example.com/"],
    ["a public site with a domain, never uploaded", { domain: "blog.example.com", public: true }, "https://blog.example.com/"],
    ["a private site with a domain", { domain: "blog.example.com", public: false, published: container }, `${container}index.html`],
    ["a site with a domain and no visibility set", { domain: "blog.example.com", published: container }, `${container}index.html`],
    ["a public site without a domain", { public: true, published: container }, `${container}index.html`],
    ["a public site with an empty domain", { domain: "", public: true, published: container }, `${container}index.html`],
    ["a site never published", { public: false }, undefined],
    ["a private site with a domain, never published", { domain: "blog.example.com", public: false, published: null }, undefined],
  ])("%s", (_, config, url) => {
    expect(publishedUrl(config)).toBe(url);
  });
});

describe("without a signed-in user", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, () => Promise<unknown>]>([
    ["siteContainer", () => siteContainer("my-site")],
    ["mediaContainer", () => mediaContainer("my-site")],
    ["uploadSiteFiles", () => uploadSiteFiles("my-site", [{ path: "index.html", body: "<p>hi</p>" }])],
    ["setSitePublic", () => setSitePublic("my-site", true)],
    ["publishSiteJson", () => publishSiteJson("my-site")],
    ["withdrawSiteJson", () => withdrawSiteJson("my-site")],
  ])("%s fails before any request", async (_, call) => {
    const requests = vi.spyOn(globalThis, "fetch");
    await expect(call()).rejects.toThrow(new Error("not signed in"));
    expect(requests).not.toHaveBeenCalled();
  });
});
