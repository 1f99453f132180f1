// Sitemap entries read from built pages, the sitemap, and robots.txt.

import { escapeXml as x } from "./escape";
import { startTags, tokens } from "./scan";

export interface SitemapEntry {
  loc: string;
  alternates: { hreflang: string; href: string }[];
}

const HEAD_TAGS = new Set(["meta", "link"]);

/** The page's entry from the links and metas of its head; none for noindex pages or without a canonical URL. */
export function sitemapEntry(html: string): SitemapEntry | undefined {
  let loc: string | undefined;
  const alternates: SitemapEntry["alternates"] = [];
  for (const tag of startTags(html, "head", HEAD_TAGS)) {
    if (tag.name === "meta" && tag.attrs.get("name")?.toLowerCase() === "robots" && (tag.attrs.get("content") ?? "").toLowerCase().includes("noindex")) {
      return undefined;
    }
    if (tag.name !== "link") continue;
    const rel = tokens(tag.attrs.get("rel"));
    const href = tag.attrs.get("href");
    if (rel.includes("canonical") && loc === undefined && href) loc = href;
    const hreflang = tag.attrs.get("hreflang");
    if (rel.includes("alternate") && hreflang && href) alternates.push({ hreflang, href });
  }
  return loc === undefined ? undefined : { loc, alternates };
}

export function renderSitemap(entries: SitemapEntry[]): string {
  const sorted = [...entries].sort((a, b) => (a.loc < b.loc ? -1 : a.loc > b.loc ? 1 : 0));
  const urls = sorted.map(
    (e) =>
      `  <url>\n    <loc>${x(e.loc)}</loc>\n` +
      e.alternates.map((a) => `    <xhtml:link rel="alternate" hreflang="${x(a.hreflang)}" href="${x(a.href)}"/>\n`).join("") +
      `  </url>\n`,
  );
  return `<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:xhtml="http://www.w3.org/1999/xhtml">
${urls.join("")}</urlset>
`;
}

/** Where the sitemap lives: the folder of the shortest canonical URL. */
export function sitemapUrl(entries: SitemapEntry[]): string {
  const shortest = entries.map((e) => e.loc).reduce((a, b) => (b.length < a.length || (b.length === a.length && b < a) ? b : a));
  return shortest.slice(0, shortest.lastIndexOf("/") + 1) + "sitemap.xml";
}

export function renderRobots(sitemap: string | undefined): string {
  return "User-agent: *\nAllow: /\n" + (sitemap ? `\nSitemap: ${sitemap}\n` : "");
}
