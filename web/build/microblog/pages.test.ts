// The built pages are valid, accessible HTML, the feeds and the sitemap are
// what their readers expect, and no post or setting text becomes markup.

import { HtmlValidate } from "html-validate";
import { describe, expect, it } from "vitest";
import { buildSite, config, htmlFiles, parseHtml, parseXml, post } from "./fixtures";

// Every rule of both presets is on.
const validator = new HtmlValidate({ extends: ["html-validate:recommended", "html-validate:a11y"] });

const FULL = [
  config({
    siteUrl: "https://example.org/blog/",
    defaultLanguage: "en",
    languages: ["en", "nl", "de"],
    title: { en: "Notes", nl: "Notities" },
    description: { en: "Short things." },
    icon: "https://example.org/icon.png",
    sameAs: ["https://social.example/@me"],
    pushbroomKey: "pb-1",
    octothorpesServers: ["https://octothorp.es/"],
    timeZone: "Europe/Amsterdam",
  }),
  post("first", {
    body: { en: "# A heading\n\nSome *text* with a [link](https://example.com) and `code`.\n\n- one\n- two\n\n> quoted", nl: "Hallo." },
    octothorpes: ["web", "indie web"],
  }),
  post("second", { publishedDate: "2024-05-01T08:00:00.000Z", body: { nl: "Alleen Nederlands." } }),
  post("undated", { publishedDate: undefined, body: "No date yet." }),
];

const SITES: [string, Parameters<typeof buildSite>[0]][] = [
  ["a site with three languages, tags, an icon and every setting", FULL],
  ["a site without a URL or posts", [config()]],
  ["a site without a URL, with a post", [config({ languages: ["en", "nl"] }), post("a", { octothorpes: ["x"] })]],
];

describe.each(SITES)("%s", (_, nodes) => {
  const site = buildSite(nodes);
  it.each(htmlFiles(site))("has valid, accessible HTML in %s", async (_path, html) => {
    const report = await validator.validateString(html);
    const messages = report.results.flatMap((r) => r.messages.map((m) => `${m.ruleId} (${m.line}:${m.column}): ${m.message}`));
    expect(messages).toEqual([]);
  });
});

describe("feeds", () => {
  const site = buildSite(FULL);
  it.each(["feed.xml", "nl/feed.xml", "de/feed.xml"])("%s is a well-formed Atom feed with what Atom requires", (path) => {
    const doc = parseXml(site.get(path)!);
    const feed = doc.documentElement;
    expect(feed.localName).toBe("feed");
    expect(feed.namespaceURI).toBe("http://www.w3.org/2005/Atom");
    for (const name of ["id", "title", "updated", "author"]) expect(feed.querySelector(`:scope > ${name}`), name).not.toBeNull();
    expect(feed.querySelector(":scope > author > name")!.textContent).not.toBe("");
    const base = "https://example.org/blog/" + path.replace("feed.xml", "");
    expect(feed.querySelector(':scope > link[rel="self"]')!.getAttribute("href")).toBe(base + "feed.xml");
    expect(feed.querySelector(':scope > link[rel="alternate"]')!.getAttribute("href")).toBe(base);
    const entries = [...feed.querySelectorAll(":scope > entry")];
    expect(entries.length).toBe(2);
    for (const entry of entries) {
      for (const name of ["id", "title", "updated", "published", "content"]) expect(entry.querySelector(name)?.textContent, name).toBeTruthy();
      expect(entry.querySelector('link[rel="alternate"]')!.getAttribute("href")).toBe(entry.querySelector("id")!.textContent);
      expect(entry.querySelector("content")!.getAttribute("type")).toBe("html");
      expect(Number.isNaN(Date.parse(entry.querySelector("updated")!.textContent!))).toBe(false);
    }
  });

  it("stays well-formed when a post holds characters XML cannot carry", () => {
    const built = buildSite([config({ siteUrl: "https://example.org/", title: "A]]>B\u0001" }), post("a", { body: "bell\u0007 and <b>bold</b> & ]]>" })]);
    const doc = parseXml(built.get("feed.xml")!);
    expect(doc.querySelector("feed > title")!.textContent).toBe("A]]>B");
    expect(doc.querySelector("content")!.textContent).toContain("<b>bold</b> &amp; ]]&gt;");
  });
});

describe("the sitemap", () => {
  const site = buildSite(FULL);
  const doc = parseXml(site.get("sitemap.xml")!);
  const urls = [...doc.getElementsByTagName("url")].map((u) => ({
    loc: u.getElementsByTagName("loc")[0]!.textContent!,
    alternates: new Map([...u.getElementsByTagName("xhtml:link")].map((l) => [l.getAttribute("hreflang")!, l.getAttribute("href")!])),
  }));

  it("lists every page with a canonical URL, sorted, and not the not-found page", () => {
    const locs = urls.map((u) => u.loc);
    expect(locs).toEqual([...locs].sort());
    const expected = ["", "p/first/", "p/second/", "p/undated/"].flatMap((rest) => ["", "nl/", "de/"].map((l) => "https://example.org/blog/" + l + rest));
    expect([...locs].sort()).toEqual(expected.sort());
    for (const [path, html] of htmlFiles(site)) {
      const canonical = parseHtml(html).querySelector('link[rel="canonical"]')?.getAttribute("href");
      if (path === "404.html") expect(canonical).toBeUndefined();
      else expect(locs, path).toContain(canonical);
    }
  });

  it("gives every page of a language group the whole group and x-default, reciprocally", () => {
    const byLoc = new Map(urls.map((u) => [u.loc, u]));
    for (const u of urls) {
      expect([...u.alternates.keys()].sort(), u.loc).toEqual(["de", "en", "nl", "x-default"]);
      expect([...u.alternates.values()], u.loc).toContain(u.loc);
      for (const [lang, href] of u.alternates) {
        const other = byLoc.get(href);
        expect(other, `${u.loc} → ${lang} ${href}`).toBeDefined();
        expect(new Map(other!.alternates), href).toEqual(u.alternates);
      }
      expect(u.alternates.get("x-default")).toBe(u.alternates.get("en"));
    }
  });

  it("reads only the head of a page, not markup a post body carries", () => {
    const body = `Text.\n\n<meta name="robots" content="noindex"><link rel="canonical" href="https://other.example/">\n\n<!-- </head> -->`;
    const built = buildSite([config({ siteUrl: "https://example.org/" }), post("a", { body })]);
    const locs = [...parseXml(built.get("sitemap.xml")!).getElementsByTagName("loc")].map((l) => l.textContent);
    expect(locs).toEqual(["https://example.org/", "https://example.org/p/a/"]);
  });

  it("is named by robots.txt", () => {
    expect(site.get("robots.txt")).toBe("User-agent: *\nAllow: /\n\nSitemap: https://example.org/blog/sitemap.xml\n");
  });
});

describe("text that looks like markup", () => {
  const evil = `</title><script>alert(1)</script><img src=x onerror=alert(2)>"'`;
  const site = buildSite([
    config({ siteUrl: "https://example.org/", languages: ["en", "nl"], title: evil, description: `</script><script>alert(3)</script>`, pushbroomKey: `"><script>alert(4)</script>` }),
    post("a", { body: "Fine.", octothorpes: [evil, `"><svg onload=alert(5)>`] }),
  ]);

  it.each(htmlFiles(site))("stays text in %s", (_path, html) => {
    const doc = parseHtml(html);
    const scripts = [...doc.querySelectorAll("script")];
    expect(scripts.map((s) => s.getAttribute("type") ?? (s.hasAttribute("src") ? "src" : "inline"))).toEqual(["application/ld+json", "inline", "src"]);
    expect(doc.querySelectorAll("img, svg, [onerror], [onload]").length).toBe(0);
    expect(doc.title.startsWith(evil) || doc.title.endsWith(evil)).toBe(true);
    const ld = JSON.parse(scripts[0]!.textContent!);
    const website = ld["@graph"] ? ld["@graph"][0] : ld;
    expect(website.name).toBe(evil);
    expect(website.description).toBe(`</script><script>alert(3)</script>`);
    expect(scripts[0]!.textContent).not.toContain("<");
    expect(scripts[2]!.getAttribute("data-key")).toBe(`"><script>alert(4)</script>`);
  });

  it("keeps tags as text on the post page and in its head", () => {
    const doc = parseHtml(site.get("p/a/index.html")!);
    expect([...doc.querySelectorAll(".tags li")].map((li) => li.textContent)).toEqual(["#" + evil, `#"><svg onload=alert(5)>`]);
    expect([...doc.querySelectorAll('link[rel="octo:octothorpes"]')].map((l) => l.getAttribute("href"))).toEqual([evil, `"><svg onload=alert(5)>`]);
  });

  it("keeps the feed's title as text", () => {
    expect(parseXml(site.get("feed.xml")!).querySelector("feed > title")!.textContent).toBe(evil);
  });
});
