// What the shipped microblog builder makes of a site's build graph.

import { describe, expect, it } from "vitest";
import { buildRaw, buildSite, config, parseHtml, parseXml, post } from "./fixtures";

const URL_EN_NL = { siteUrl: "https://example.org/blog/", defaultLanguage: "en", languages: ["en", "nl"] };

function page(site: Map<string, string>, path: string): Document {
  const html = site.get(path);
  if (html === undefined) throw new Error(`no ${path} among ${[...site.keys()].join(", ")}`);
  return parseHtml(html);
}

describe("languages", () => {
  const site = buildSite([config({ ...URL_EN_NL, title: { en: "Notes", nl: "Notities" } }), post("a", { body: { en: "Hi.", nl: "Hoi." } })]);

  it("gives the default language the root and every other language its folder, each with a feed", () => {
    for (const path of ["index.html", "nl/index.html", "feed.xml", "nl/feed.xml", "p/a/index.html", "nl/p/a/index.html"]) {
      expect(site.has(path), path).toBe(true);
    }
    expect([...site.keys()].filter((p) => p.startsWith("en/"))).toEqual([]);
    expect(page(site, "nl/index.html").documentElement.lang).toBe("nl");
    expect(page(site, "nl/index.html").title).toBe("Notities");
    const nlFeed = parseXml(site.get("nl/feed.xml")!);
    expect(nlFeed.querySelector("feed > id")!.textContent).toBe("https://example.org/blog/nl/");
    expect(nlFeed.querySelector("entry > id")!.textContent).toBe("https://example.org/blog/nl/p/a/");
    expect(parseXml(site.get("feed.xml")!).querySelector("entry > id")!.textContent).toBe("https://example.org/blog/p/a/");
  });

  it("links each page to the same page in the other languages", () => {
    const links = [...page(site, "nl/p/a/index.html").querySelectorAll(".languages a")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(links).toEqual([["EN", "../../../p/a/"]]);
    expect(page(site, "nl/p/a/index.html").querySelector(".languages [aria-current]")!.textContent).toBe("NL");
  });

  it.each([
    ["the default language's folder", "/en/"],
    ["a language the site does not have", "/de/"],
  ])("answers %s with the not-found page", (_, path) => {
    const linking = post("x", { body: `[link](${path.slice(1)})` });
    const built = buildSite([config(URL_EN_NL), linking]);
    expect([...built.keys()].filter((p) => p.startsWith(path.slice(1)))).toEqual([]);
    expect(page(built, "404.html").querySelector("h1")!.textContent).toBe("404");
  });

  it("shows a post written only in Dutch on the English home page, marked as Dutch", () => {
    const built = buildSite([config(URL_EN_NL), post("d", { body: { nl: "Alleen in het *Nederlands*." } })]);
    const body = page(built, "index.html").querySelector("article .post-body")!;
    expect(body.getAttribute("lang")).toBe("nl");
    expect(body.textContent!.trim()).toBe("Alleen in het Nederlands.");
    expect(page(built, "nl/index.html").querySelector("article .post-body")!.hasAttribute("lang")).toBe(false);
    expect(parseXml(built.get("feed.xml")!).querySelector("content")!.getAttribute("xml:lang")).toBe("nl");
  });

  it.each([
    ["the page's language", { en: "E", nl: "N", de: "D" }, "nl", "N"],
    ["the default language next", { en: "E", de: "D" }, "nl", "E"],
    ["then @none", { "@none": "X", de: "D" }, "nl", "X"],
    ["then the other languages in order", { fr: "F", de: "D" }, "nl", "D"],
    ["skipping empty entries", { nl: "", en: "E" }, "nl", "E"],
  ])("reads a language map for a page: %s", (_, body, lang, text) => {
    const built = buildSite([config(URL_EN_NL), post("a", { body })]);
    expect(page(built, lang === "en" ? "p/a/index.html" : `${lang}/p/a/index.html`).querySelector(".post-body")!.textContent!.trim()).toBe(text);
  });
});

describe("posts", () => {
  it("lists the newest first and an undated post on the home page only, not in the feed", () => {
    const built = buildSite([
      config({ siteUrl: "https://example.org/" }),
      post("old", { publishedDate: "2023-01-01T00:00:00.000Z", body: "Old." }),
      post("undated", { publishedDate: undefined, body: "No date." }),
      post("new", { publishedDate: "2024-06-01T00:00:00.000Z", body: "New." }),
    ]);
    const home = page(built, "index.html");
    expect([...home.querySelectorAll("article .post-body")].map((b) => b.textContent!.trim())).toEqual(["New.", "Old.", "No date."]);
    expect(home.querySelector('a[href="./p/undated/"]')!.textContent).toBe("No date.");
    expect(built.has("p/undated/index.html")).toBe(true);
    const feed = parseXml(built.get("feed.xml")!);
    expect([...feed.querySelectorAll("entry > id")].map((e) => e.textContent)).toEqual(["https://example.org/p/new/", "https://example.org/p/old/"]);
    expect(feed.querySelector("feed > updated")!.textContent).toBe("2024-06-01T00:00:00.000Z");
  });

  it("says so when there is nothing yet, and the empty feed is dated 1970", () => {
    const built = buildSite([config({ siteUrl: "https://example.org/", languages: ["en", "nl"] })]);
    expect(page(built, "index.html").querySelector(".empty")!.textContent).toBe("Nothing posted yet.");
    expect(page(built, "nl/index.html").querySelector(".empty")!.textContent).toBe("Nog niets geplaatst.");
    expect(parseXml(built.get("feed.xml")!).querySelector("feed > updated")!.textContent).toBe("1970-01-01T00:00:00.000Z");
  });

  it.each([
    ["a space and a slash", "a b/c", "p/a b/c/index.html", "p/a%20b%2Fc/"],
    ["reserved characters", "x?y#z&w", "p/x?y#z&w/index.html", "p/x%3Fy%23z%26w/"],
    ["a percent sign", "50%", "p/50%/index.html", "p/50%25/"],
    ["non-ASCII letters", "café", "p/café/index.html", "p/caf%C3%A9/"],
    ["a scheme-like prefix", "uuid:1234", "p/uuid:1234/index.html", "p/uuid%3A1234/"],
  ])("gives a post id with %s its own page", (_, id, file, segment) => {
    const built = buildSite([config({ siteUrl: "https://example.org/" }), post(id)]);
    expect(built.has(file), [...built.keys()].join(", ")).toBe(true);
    expect(page(built, "index.html").querySelector(`a[href="./${segment}"]`)).not.toBeNull();
    expect(page(built, file).querySelector('link[rel="canonical"]')!.getAttribute("href")).toBe("https://example.org/" + segment);
    expect(parseXml(built.get("feed.xml")!).querySelector("entry > id")!.textContent).toBe("https://example.org/" + segment);
  });

  it("never writes outside the site for a post id that climbs out of its folder", () => {
    const built = buildSite([config(), post("../../outside"), post("fine")]);
    for (const path of built.keys()) expect(path.split("/"), path).not.toContain("..");
    expect(built.has("p/fine/index.html")).toBe(true);
  });

  it("answers a post link to a node that is not a post with the not-found page", () => {
    const built = buildSite([config(), post("a", { body: "[x](../../p/config/) [y](../../p/missing/)" })]);
    expect(built.has("p/config/index.html")).toBe(false);
    expect(built.has("p/missing/index.html")).toBe(false);
    expect(built.has("p/a/index.html")).toBe(true);
  });
});

describe("tags", () => {
  it.each([
    ["with an Octothorpes server, as links to its tag pages", ["https://octothorp.es"], ["https://octothorp.es/~/indie%20web", "https://octothorp.es/~/caf%C3%A9"]],
    ["with the first of several servers", ["https://b.example/x/", "https://a.example/"], ["https://a.example/~/indie%20web", "https://a.example/~/caf%C3%A9"]],
    ["without a server, as plain text", [], [null, null]],
  ])("shows a post's tags %s", (_, servers, hrefs) => {
    const built = buildSite([config({ siteUrl: "https://example.org/", octothorpesServers: servers }), post("a", { octothorpes: ["indie web", " indie web ", { "@value": "café" }, ""] })]);
    const doc = page(built, "p/a/index.html");
    const items = [...doc.querySelectorAll(".tags li")];
    expect(items.map((li) => li.textContent)).toEqual(["#indie web", "#café"]);
    expect(items.map((li) => li.querySelector("a")?.getAttribute("href") ?? null)).toEqual(hrefs);
    expect([...doc.querySelectorAll('link[rel="octo:octothorpes"]')].map((l) => l.getAttribute("href"))).toEqual(["indie web", "café"]);
    const index = [...doc.querySelectorAll('link[rel="octo:index"]')].map((l) => l.getAttribute("href"));
    expect(index).toEqual([...servers.map((s) => s.replace(/\/?$/, "/"))].sort());
    const preloads = [...doc.querySelectorAll('link[rel="preload"]')].map((l) => l.getAttribute("href"));
    expect(preloads).toEqual(index.map((s) => s + "?uri=" + encodeURIComponent("https://example.org/p/a/")));
  });
});

describe("a site without a site URL", () => {
  const built = buildSite([config({ siteUrl: undefined, languages: ["en", "nl"] }), post("a")]);

  it("has no feeds, canonical or alternate links, and no sitemap", () => {
    expect([...built.keys()].sort()).toEqual(["404.html", "index.html", "nl/index.html", "nl/p/a/index.html", "p/a/index.html", "robots.txt"]);
    for (const [path, html] of built) {
      if (!path.endsWith(".html")) continue;
      const doc = parseHtml(html);
      expect(doc.querySelectorAll('link[rel="canonical"], link[rel="alternate"], link[rel="preload"]').length, path).toBe(0);
      expect(doc.querySelector(".site-footer a"), path).toBeNull();
    }
  });

  it("has a robots.txt of two lines", () => {
    expect(built.get("robots.txt")).toBe("User-agent: *\nAllow: /\n");
  });
});

describe("site settings", () => {
  it.each([
    ["made into a folder", "https://example.org/blog", "https://example.org/blog/"],
    ["without query and fragment, with one final slash", "https://example.org/blog//?q=1#top", "https://example.org/blog/"],
    ["taken from an @id", { "@id": "http://example.org" }, "http://example.org/"],
    ["refused when it is not http or https", "ftp://example.org/", undefined],
    ["refused when it is no URL", "example.org", undefined],
  ])("reads the site URL %s", (_, siteUrl, canonical) => {
    const built = buildSite([config({ siteUrl })]);
    expect(page(built, "index.html").querySelector('link[rel="canonical"]')?.getAttribute("href")).toBe(canonical);
    expect(built.get("robots.txt")!.includes("Sitemap:")).toBe(canonical !== undefined);
    if (canonical) expect(built.get("robots.txt")).toBe(`User-agent: *\nAllow: /\n\nSitemap: ${canonical}sitemap.xml\n`);
  });

  it("falls back to an untitled site when there is no Config node", () => {
    const { files } = buildRaw({ "@context": {}, "@graph": [post("a")] });
    const doc = parseHtml(files.find((f) => f.path === "index.html")!.body);
    expect(doc.title).toBe("Untitled site");
    expect(doc.documentElement.lang).toBe("en");
  });

  it("refuses a graph without a @graph list, with its own message", () => {
    expect(() => buildRaw({ "@context": {} })).toThrow("microblog: the build graph has no @graph list");
  });

  it("links the site's icon, its other profiles and the Pushbroom script", () => {
    const built = buildSite([
      config({ icon: "https://example.org/me.png", sameAs: ["https://b.example/@me", "not a url", "https://a.example/me", "https://b.example/@me"], pushbroomKey: " key-1 " }),
    ]);
    const doc = page(built, "index.html");
    expect(doc.querySelector('link[rel="icon"]')!.getAttribute("href")).toBe("https://example.org/me.png");
    expect(doc.querySelector('link[rel="apple-touch-icon"]')!.getAttribute("href")).toBe("https://example.org/me.png");
    expect([...doc.querySelectorAll('link[rel="me"]')].map((l) => l.getAttribute("href"))).toEqual(["https://a.example/me", "https://b.example/@me"]);
    const script = doc.querySelector("script[data-key]")!;
    expect(script.getAttribute("data-key")).toBe("key-1");
    expect(script.hasAttribute("async") && script.hasAttribute("defer")).toBe(true);
    const plain = page(buildSite([config()]), "index.html");
    expect(plain.querySelector('link[rel="icon"]')!.getAttribute("href")).toBe("./assets/icon.svg");
    expect(plain.querySelector("link[rel=apple-touch-icon], script[data-key], link[rel=me]")).toBeNull();
  });
});

describe("dates", () => {
  it.each([
    ["in the site's time zone", "Pacific/Auckland", "en", "2024-03-05T20:00:00.000Z", "March 6, 2024"],
    ["in UTC by default", undefined, "en", "2024-03-05T20:00:00.000Z", "March 5, 2024"],
    ["in UTC when the time zone is unknown", "Mars/Olympus_Mons", "en", "2024-03-05T23:30:00.000Z", "March 5, 2024"],
    ["in the page language", "Europe/Amsterdam", "nl", "2024-03-05T10:00:00.000Z", "5 maart 2024"],
    ["unchanged when the value is not a date", undefined, "en", "someday", "someday"],
  ])("shows a post's date %s", (_, timeZone, lang, publishedDate, text) => {
    const built = buildSite([config({ timeZone, defaultLanguage: lang, languages: [lang] }), post("a", { publishedDate })]);
    const doc = page(built, "p/a/index.html");
    expect(doc.querySelector(".post-date")!.textContent).toBe(text);
    expect(doc.title).toBe(`${text} · Notes`);
  });
});

describe("excerpts", () => {
  const long = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris.";
  it.each([
    ["a short text stays whole", "Short *and* sweet.", "Short and sweet.", "Short and sweet."],
    [
      "a long paragraph ends at a word with …",
      long,
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis…",
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor…",
    ],
    ["one long word is cut inside it", "x".repeat(200), "x".repeat(159) + "…", "x".repeat(79) + "…"],
    ["blocks become blanks and entities are decoded", "# Head\n\nOne & two < three\n\n- a\n- b", "Head One & two < three a b", "Head One & two < three a b"],
    ["characters outside the BMP count once", "😀".repeat(90), "😀".repeat(90), "😀".repeat(79) + "…"],
  ])("%s", (_, body, description, feedTitle) => {
    const built = buildSite([config({ siteUrl: "https://example.org/" }), post("a", { body })]);
    const got = page(built, "p/a/index.html").querySelector('meta[name="description"]')!.getAttribute("content")!;
    expect(got).toBe(description);
    expect(Array.from(got).length).toBeLessThanOrEqual(160);
    expect(parseXml(built.get("feed.xml")!).querySelector("entry > title")!.textContent).toBe(feedTitle);
  });

  it("drops the punctuation before the ellipsis", () => {
    const body = "word ".repeat(10) + "end,;: " + "z".repeat(100);
    const built = buildSite([config({ siteUrl: "https://example.org/" }), post("a", { body })]);
    expect(parseXml(built.get("feed.xml")!).querySelector("entry > title")!.textContent).toBe("word ".repeat(10) + "end…");
  });

  it("titles a feed entry by its date when the body is empty", () => {
    const built = buildSite([config({ siteUrl: "https://example.org/" }), post("a", { body: "" })]);
    expect(parseXml(built.get("feed.xml")!).querySelector("entry > title")!.textContent).toBe("March 5, 2024");
  });
});
