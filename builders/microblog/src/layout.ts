// The frame every page shares: head, header, footer.

import { CONTACT } from "./contact";
import { ICON, LAYOUT_CSS, PAGE_CSS, PUSHBROOM_SCRIPT } from "./assets";
import { escapeHtml as h, scriptJson } from "./escape";
import { pathIn, relative } from "./paths";
import { siteDescription, siteTitle, type Site } from "./settings";
import { stringsFor } from "./strings";
import { THEME_SCRIPT } from "./theme";

export interface Page {
  site: Site;
  lang: string;
  /** The path answered, e.g. "/nl/p/ID/". */
  path: string;
  /** The same page without its language, e.g. "p/ID/"; undefined for pages with no translations. */
  rest: string | undefined;
  status: number;
  title: string;
  description?: string;
  noindex?: boolean;
  /** Whether the post styles are wanted. */
  posts?: boolean;
  /** More of the head, already HTML. */
  head?: string;
  /** A schema.org node beside the WebSite one. */
  jsonLd?: Record<string, unknown>;
  main: string;
}

export function renderPage(page: Page): string {
  const { site, lang, path } = page;
  const t = stringsFor(lang);
  const title = siteTitle(site, lang);
  const description = siteDescription(site, lang);
  const link = (to: string) => h(relative(path, to));
  const canonical = page.status === 200 && site.url !== undefined && page.rest !== undefined ? site.url + path.slice(1) : undefined;
  const feed = pathIn(lang, site.defaultLanguage, "feed.xml");
  const head: string[] = [
    `<meta charset="utf-8">`,
    `<meta name="viewport" content="width=device-width, initial-scale=1">`,
    `<title>${h(page.title ? `${page.title} · ${title}` : title)}</title>`,
  ];
  if (page.description) head.push(`<meta name="description" content="${h(page.description)}">`);
  if (page.noindex) head.push(`<meta name="robots" content="noindex">`);
  head.push(site.icon ? `<link rel="icon" href="${h(site.icon)}">` : `<link rel="icon" href="${link("/" + ICON)}" type="image/svg+xml">`);
  if (site.icon) head.push(`<link rel="apple-touch-icon" href="${h(site.icon)}">`);
  head.push(
    `<meta name="theme-color" media="(prefers-color-scheme: light)" content="#ffffff">`,
    `<meta name="theme-color" media="(prefers-color-scheme: dark)" content="#16161a">`,
    `<link rel="stylesheet" href="${link("/" + LAYOUT_CSS)}">`,
  );
  if (page.posts) head.push(`<link rel="stylesheet" href="${link("/" + PAGE_CSS)}">`);
  if (canonical) {
    head.push(`<link rel="canonical" href="${h(canonical)}">`);
    if (site.languages.length > 1) {
      for (const l of site.languages) {
        head.push(`<link rel="alternate" hreflang="${h(l)}" href="${h(site.url + pathIn(l, site.defaultLanguage, page.rest!).slice(1))}">`);
      }
      head.push(`<link rel="alternate" hreflang="x-default" href="${h(site.url + page.rest!)}">`);
    }
  }
  if (site.url) head.push(`<link rel="alternate" type="application/atom+xml" title="${h(title)}" href="${link(feed)}">`);
  for (const me of site.sameAs) head.push(`<link rel="me" href="${h(me)}">`);
  for (const server of site.octothorpes) {
    head.push(`<link rel="octo:index" href="${h(server)}">`);
    if (canonical) head.push(`<link rel="preload" as="fetch" crossorigin="anonymous" href="${h(server + "?uri=" + encodeURIComponent(canonical))}">`);
  }
  if (page.head) head.push(page.head);
  const website: Record<string, unknown> = { "@type": "WebSite", name: title };
  if (description) website.description = description;
  if (site.url) website.url = site.url;
  website.inLanguage = lang;
  const jsonLd = page.jsonLd
    ? { "@context": "https://schema.org", "@graph": [website, page.jsonLd] }
    : { "@context": "https://schema.org", ...website };
  head.push(`<script type="application/ld+json">${scriptJson(jsonLd)}</script>`, `<script>${THEME_SCRIPT}</script>`);

  const languages =
    site.languages.length > 1 && page.rest !== undefined
      ? `<nav class="languages" aria-label="${h(t.languages)}"><ul>${site.languages
          .map((l) =>
            l === lang
              ? `<li><span class="current" aria-current="page">${h(l.toUpperCase())}</span></li>`
              : `<li><a href="${link(pathIn(l, site.defaultLanguage, page.rest!))}" hreflang="${h(l)}" lang="${h(l)}">${h(l.toUpperCase())}</a></li>`,
          )
          .join("")}</ul></nav>`
      : "";
  const footerFeed = site.url ? ` · <a href="${link(feed)}">${h(t.feed)}</a>` : "";
  const footerContact = site.inbox ? ` · <a href="${link(pathIn(lang, site.defaultLanguage, CONTACT))}">${h(t.contact)}</a>` : "";
  const pushbroom = site.pushbroom ? `\n<script async defer src="${PUSHBROOM_SCRIPT}" data-key="${h(site.pushbroom)}"></script>` : "";
  return `<!DOCTYPE html>
<html lang="${h(lang)}">
<head>
${head.join("\n")}
</head>
<body>
<a class="skip-link" href="#main">${h(t.skip)}</a>
<header class="site-header">
<a class="site-title" href="${link(pathIn(lang, site.defaultLanguage, ""))}">${h(title)}</a>
${languages}<button type="button" class="theme-toggle" aria-pressed="false" hidden>${h(t.darkMode)}</button>
</header>
<main id="main">
${page.main}
</main>
<footer class="site-footer">
<p>${h(t.footer)}${footerFeed}${footerContact}</p>
</footer>${pushbroom}
</body>
</html>
`;
}
