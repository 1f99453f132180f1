// The site is made by following its own links from "/", as a visitor would.

import { ASSETS } from "./assets";
import { answer, notFound, type SiteData } from "./pages";
import { startTags, tokens } from "./scan";
import { renderRobots, renderSitemap, sitemapEntry, sitemapUrl, type SitemapEntry } from "./sitemap";

export const ORIGIN = "https://microblog.invalid";

export interface OutputFile {
  path: string;
  body: string;
}

export interface CrawlResult {
  files: OutputFile[];
  problems: string[];
}

/** Where the answer for a path is written: decoded, without its "/", "index.html" for folders. */
export function outputPath(path: string): string {
  let file: string;
  try {
    file = decodeURIComponent(path.replace(/^\//, ""));
  } catch {
    file = path.replace(/^\//, "");
  }
  return file === "" || file.endsWith("/") ? file + "index.html" : file;
}

const LINKING = new Set(["a", "link", "script"]);

/**
 * The site paths a page links to: `a` elements, alternate `link`s and the
 * scripts it loads (a visitor's browser fetches those too), relative and on this site.
 */
export function linksOf(html: string, from: string): string[] {
  const found: string[] = [];
  for (const tag of startTags(html, undefined, LINKING)) {
    if (tag.name === "link" && !tokens(tag.attrs.get("rel")).includes("alternate")) continue;
    const href = tag.attrs.get(tag.name === "script" ? "src" : "href")?.trim();
    if (href === undefined || /^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(href) || href.startsWith("//")) continue;
    let url: URL;
    try {
      url = new URL(href, ORIGIN + from);
    } catch {
      continue;
    }
    if (url.origin === ORIGIN) found.push(url.pathname);
  }
  return found;
}

export function crawl(data: SiteData): CrawlResult {
  const assets = new Set(ASSETS.map((a) => "/" + a));
  const queue = ["/"];
  const seen = new Set(queue);
  const linkedFrom = new Map<string, string>();
  const files: OutputFile[] = [];
  const problems: string[] = [];
  const entries: SitemapEntry[] = [];
  const render = (path: string) => {
    try {
      return answer(data, path);
    } catch (error) {
      problems.push(`${path}: ${error instanceof Error ? error.message : String(error)}`);
      return undefined;
    }
  };
  while (queue.length > 0) {
    const path = queue.shift()!;
    const page = render(path);
    if (!page) continue;
    if (page.status !== 200) {
      problems.push(`${path}: ${page.status} ${page.reason ?? ""} (linked from ${linkedFrom.get(path) ?? "nowhere"})`.trimEnd());
      continue;
    }
    const file = outputPath(path);
    // A decoded post id can hold "/.." and climb out of the site's folder.
    if (file.split("/").some((s) => s === ".." || s === ".")) {
      problems.push(`${path}: left out, its file ${file} would lie outside its folder`);
      continue;
    }
    files.push({ path: file, body: page.body });
    if (!page.type.startsWith("text/html")) continue;
    const entry = sitemapEntry(page.body);
    if (entry) entries.push(entry);
    for (const next of linksOf(page.body, path)) {
      if (seen.has(next) || assets.has(next)) continue;
      seen.add(next);
      linkedFrom.set(next, path);
      queue.push(next);
    }
  }
  const missing = render("/404.html") ?? notFound(data, data.site.defaultLanguage);
  files.push({ path: "404.html", body: missing.body });
  const names = new Set(files.map((f) => f.path));
  let sitemap: string | undefined;
  if (entries.length > 0 && !names.has("sitemap.xml")) {
    sitemap = sitemapUrl(entries);
    files.push({ path: "sitemap.xml", body: renderSitemap(entries) });
  } else if (entries.length === 0) {
    problems.push("no sitemap: no page has a canonical URL");
  }
  if (!names.has("robots.txt")) files.push({ path: "robots.txt", body: renderRobots(sitemap) });
  return { files, problems };
}
