// The Atom feed of one language.

import { formatDate, isoDate } from "./dates";
import { escapeXml as x } from "./escape";
import { excerpt } from "./excerpt";
import type { SiteData } from "./pages";
import { datedNewestFirst, postSegment, renderBody } from "./posts";
import { siteDescription, siteTitle } from "./settings";

export function renderFeed(data: SiteData, lang: string): string {
  const { site } = data;
  const base = site.url! + (lang === site.defaultLanguage ? "" : lang + "/");
  const title = siteTitle(site, lang);
  const description = siteDescription(site, lang);
  const posts = datedNewestFirst(data.posts);
  const entries = posts.map((post) => {
    const body = renderBody(post, site, lang);
    const url = base + postSegment(post);
    const date = isoDate(post.published);
    const xmlLang = body.lang === lang ? "" : ` xml:lang="${x(body.lang)}"`;
    return `  <entry>
    <title>${x(excerpt(body.html, 80) || formatDate(post.published, lang, site.timeZone))}</title>
    <id>${x(url)}</id>
    <link rel="alternate" type="text/html" href="${x(url)}"/>
    <published>${date}</published>
    <updated>${date}</updated>
    <content type="html"${xmlLang}>${x(body.html)}</content>
  </entry>
`;
  });
  const updated = posts.length > 0 ? isoDate(posts[0]!.published) : "1970-01-01T00:00:00.000Z";
  return `<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:lang="${x(lang)}">
  <title>${x(title)}</title>
${description ? `  <subtitle>${x(description)}</subtitle>\n` : ""}  <id>${x(base)}</id>
  <link rel="alternate" type="text/html" href="${x(base)}"/>
  <link rel="self" type="application/atom+xml" href="${x(base + "feed.xml")}"/>
  <updated>${updated}</updated>
  <author>
    <name>${x(title)}</name>
  </author>
${entries.join("")}</feed>
`;
}
