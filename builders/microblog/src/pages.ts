// The pages of the site, answered by path.

import { CONTACT, contactPage, ENQUIRY_SCRIPT, ENQUIRY_SCRIPT_PATH } from "./contact";
import { formatDate, isDate, isoDate } from "./dates";
import { escapeHtml as h } from "./escape";
import { excerpt } from "./excerpt";
import { renderFeed } from "./feed";
import { renderPage } from "./layout";
import { LANGUAGE_SEGMENT, pathIn, relative } from "./paths";
import { findNode, newestFirst, postOf, postSegment, renderBody, tagsOf, type Post } from "./posts";
import { siteTitle, type Site } from "./settings";
import { stringsFor } from "./strings";
import { typesOf, type Node } from "./values";

export interface Answer {
  status: number;
  type: string;
  body: string;
  /** Why a page is not found, for the crawl's notes. */
  reason?: string;
}

export const HTML = "text/html; charset=utf-8";
const JAVASCRIPT = "text/javascript; charset=utf-8";

export interface SiteData {
  site: Site;
  nodes: Node[];
  posts: Post[];
}

function dateText(post: Post, site: Site, lang: string): string {
  return formatDate(post.published, lang, site.timeZone);
}

/** The date as a `time` element when it is one, else as text. */
function dateHtml(post: Post, site: Site, lang: string): string {
  const text = h(dateText(post, site, lang));
  return isDate(post.published) ? `<time datetime="${h(isoDate(post.published))}">${text}</time>` : text;
}

function langAttr(bodyLang: string, pageLang: string): string {
  return bodyLang === pageLang ? "" : ` lang="${h(bodyLang)}"`;
}

function home(data: SiteData, lang: string, path: string): Answer {
  const { site } = data;
  const t = stringsFor(lang);
  const title = siteTitle(site, lang);
  const posts = newestFirst(data.posts);
  const articles = posts.map((post) => {
    const body = renderBody(post, site, lang);
    // Undated posts still need a link text; their excerpt names them.
    const label = post.published ? dateHtml(post, site, lang) : h(excerpt(body.html, 60) || post.id);
    return `<article class="post">
<div class="post-body"${langAttr(body.lang, lang)}>
${body.html}</div>
<p class="post-meta"><a href="${h(relative(path, pathIn(lang, site.defaultLanguage, postSegment(post))))}">${label}</a></p>
</article>`;
  });
  const main = `<h1 class="visually-hidden">${h(title)}</h1>
${articles.length > 0 ? `<div class="posts">\n${articles.join("\n")}\n</div>` : `<p class="empty">${h(t.empty)}</p>`}`;
  return {
    status: 200,
    type: HTML,
    body: renderPage({ site, lang, path, rest: "", status: 200, title: "", posts: true, jsonLd: { "@type": "Blog", name: title }, main }),
  };
}

function post(data: SiteData, lang: string, path: string, id: string): Answer {
  const { site } = data;
  const node = findNode(data.nodes, id);
  if (!node || !typesOf(node).includes("Post")) return notFound(data, lang, "Post not found");
  const p = postOf(data.posts, node)!;
  const t = stringsFor(lang);
  const body = renderBody(p, site, lang);
  const tags = tagsOf(p, site, lang);
  const server = site.octothorpes[0];
  const date = dateText(p, site, lang);
  const tagItems = tags.map((tag) =>
    server ? `<li><a href="${h(server + "~/" + encodeURIComponent(tag))}">#${h(tag)}</a></li>` : `<li>#${h(tag)}</li>`,
  );
  const heading = date ? `<h1 class="post-date">${dateHtml(p, site, lang)}</h1>` : `<h1 class="visually-hidden">${h(siteTitle(site, lang))}</h1>`;
  const main = `<article class="post post-single">
${heading}
<div class="post-body"${langAttr(body.lang, lang)}>
${body.html}</div>
${tags.length > 0 ? `<h2 class="visually-hidden">${h(t.tags)}</h2>\n<ul class="tags">${tagItems.join("")}</ul>\n` : ""}</article>
<p class="back"><a href="${h(relative(path, pathIn(lang, site.defaultLanguage, "")))}">${h(t.allPosts)}</a></p>`;
  const jsonLd: Record<string, unknown> = { "@type": "BlogPosting", headline: excerpt(body.html, 110) || date };
  if (isDate(p.published)) jsonLd.datePublished = p.published;
  return {
    status: 200,
    type: HTML,
    body: renderPage({
      site,
      lang,
      path,
      rest: postSegment(p),
      status: 200,
      title: date,
      description: excerpt(body.html, 160),
      posts: true,
      head: tags.map((tag) => `<link rel="octo:octothorpes" href="${h(tag)}">`).join("\n") || undefined,
      jsonLd,
      main,
    }),
  };
}

export function notFound(data: SiteData, lang: string, reason = "Not found"): Answer {
  const t = stringsFor(lang);
  const path = "/404.html";
  const main = `<h1>404</h1>
<p>${h(t.notFound)}</p>
<p><a href="${h(relative(path, pathIn(lang, data.site.defaultLanguage, "")))}">${h(t.home)}</a></p>`;
  return {
    status: 404,
    type: HTML,
    reason,
    body: renderPage({ site: data.site, lang, path, rest: undefined, status: 404, title: "404", noindex: true, main }),
  };
}

function decodeSegment(segment: string): string | undefined {
  try {
    return decodeURIComponent(segment);
  } catch {
    return undefined;
  }
}

/** The answer for a path of the site, such as "/", "/nl/p/ID/" or "/feed.xml". */
export function answer(data: SiteData, path: string): Answer {
  const { site } = data;
  if (path === ENQUIRY_SCRIPT_PATH) {
    return site.inbox ? { status: 200, type: JAVASCRIPT, body: ENQUIRY_SCRIPT } : notFound(data, site.defaultLanguage, "No inbox");
  }
  const segments = path.replace(/^\//, "").split("/");
  let lang = site.defaultLanguage;
  if (segments.length > 1 && LANGUAGE_SEGMENT.test(segments[0]!)) {
    const named = segments.shift()!;
    if (named === site.defaultLanguage || !site.languages.includes(named)) return notFound(data, site.defaultLanguage);
    lang = named;
  }
  const rest = segments.join("/");
  if (rest === "") return home(data, lang, path);
  if (rest === "feed.xml") {
    if (!site.url) return notFound(data, lang, "No site URL");
    return { status: 200, type: "application/atom+xml; charset=utf-8", body: renderFeed(data, lang) };
  }
  if (rest === "404.html") return notFound(data, lang);
  if (rest === CONTACT) {
    if (!site.inbox) return notFound(data, lang, "No inbox");
    return { status: 200, type: HTML, body: contactPage(site, lang, path) };
  }
  const m = /^p\/([^/]+)\/?$/.exec(rest);
  const id = m ? decodeSegment(m[1]!) : undefined;
  if (id !== undefined) return post(data, lang, path, id);
  return notFound(data, lang);
}
