import { describe, expect, it } from "vitest";
import type { BuilderRecord } from "../packages/record";
import type { BuildOutputFile } from "../sandbox";
import { availableBuildersFor, buildSiteUrl, isCompatibleBuilder, pickPreviewPath, PLACEHOLDER_SITE_URL } from "./rules";

const record = (id: string, ontology: string, source: BuilderRecord["source"] = "url"): BuilderRecord => ({
  id,
  name: id,
  description: "",
  version: "1.0.0",
  ontology,
  source,
});

describe("isCompatibleBuilder", () => {
  it.each([
    ["https://vocab.kelvane.app/vocab/microblog#", "microblog", true],
    ["https://vocab.kelvane.app/vocab/microblog", "microblog", true],
    ["https://other.example/x/vocab/microblog#", "microblog", true],
    ["https://vocab.kelvane.app/vocab/microblog/", "microblog", false],
    ["https://vocab.kelvane.app/vocab/microblog#Post", "microblog", false],
    ["https://vocab.kelvane.app/vocab/micro/blog#", "blog", false],
    ["https://vocab.kelvane.app/vocab/microblogs#", "microblog", false],
    ["https://vocab.kelvane.app/microblog#", "microblog", false],
    ["https://vocab.kelvane.app/vocab/microblog#", "", false],
    ["https://vocab.kelvane.app/vocab/microblog#", undefined, false],
  ])("%s for %s: %s", (ontology, model, expected) => {
    expect(isCompatibleBuilder({ ontology }, model)).toBe(expected);
  });
});

describe("availableBuildersFor", () => {
  const blog = record("blog", "https://v.example/vocab/microblog#");
  const shop = record("shop", "https://v.example/vocab/shop#");
  it("keeps the suitable builders when there are any", () => {
    expect(availableBuildersFor([blog, shop], "microblog").map((b) => b.id)).toEqual(["blog"]);
  });
  it("lists every builder for a site none suits", () => {
    expect(availableBuildersFor([blog, shop], "recipes").map((b) => b.id)).toEqual(["blog", "shop"]);
  });
});

describe("buildSiteUrl", () => {
  const pod = async () => "https://pod.example/alice/driftmark-sites/blog/";
  it.each([
    ["a public site with a domain", { domain: "notes.example", public: true }, pod, "https://notes.example/"],
    ["a public site with a domain, signed out", { domain: "notes.example", public: true }, undefined, "https://notes.example/"],
    ["a private site with a domain", { domain: "notes.example", public: false }, pod, "https://pod.example/alice/driftmark-sites/blog/"],
    ["a public site without a domain", { public: true }, pod, "https://pod.example/alice/driftmark-sites/blog/"],
    ["signed out", { public: false }, undefined, PLACEHOLDER_SITE_URL],
    ["no site document yet, signed out", undefined, undefined, PLACEHOLDER_SITE_URL],
  ])("%s", async (_, config, folder, expected) => {
    expect(await buildSiteUrl(config, folder)).toBe(expected);
  });
  it("has a placeholder that is https, local-only and a folder", () => {
    const url = new URL(PLACEHOLDER_SITE_URL);
    expect(url.protocol).toBe("https:");
    expect(url.hostname.endsWith(".localhost")).toBe(true);
    expect(PLACEHOLDER_SITE_URL.endsWith("/")).toBe(true);
  });
});

describe("pickPreviewPath", () => {
  const page = (path: string, body: BuildOutputFile["body"] = "<p>nothing here</p>"): BuildOutputFile => ({ path, body });
  const files = [
    page("index.html", '<a href="posts/first-light/">First light</a>'),
    page("posts/first-light/index.html"),
    page("first-light.html"),
    page("feed/first-light.xml"),
    page("tags/notes/index.html", "mentions 7f3a"),
    page("archive/index.html", "mentions 7f3a too"),
    page("a/b/deep.html", new TextEncoder().encode("bytes naming 9c1e")),
    page("en/caf%C3%A9.html"),
  ];
  it.each([
    ["no candidates", [], undefined],
    ["the shallowest page whose path names the slug", ["7f3a", "first-light"], "first-light.html"],
    ["the shallowest page whose text names the id", ["7f3a"], "archive/index.html"],
    ["a page whose bytes name the id", ["9c1e"], "a/b/deep.html"],
    ["a path that holds the candidate encoded", ["café"], "en/caf%C3%A9.html"],
    ["nothing that names it", ["missing"], undefined],
  ])("%s", (_, candidates, expected) => {
    expect(pickPreviewPath(files, candidates)).toBe(expected);
  });
  it("never opens a file that is not a page", () => {
    expect(pickPreviewPath([page("feed/first-light.xml"), page("first-light.json")], ["first-light"])).toBeUndefined();
  });
});
