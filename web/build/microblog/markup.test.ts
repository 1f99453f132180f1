// Markup in a post's body: what Markdown and the allowed inline HTML make
// still renders as it did, and nothing in a body can run script on the built
// site (its pages are served from the owner's pod, so script there would act
// with the pod's origin).

import { describe, expect, it } from "vitest";
import { buildSite, config, htmlFiles, parseHtml, parseXml, post } from "./fixtures";

const INBOX = "https://pod.example/driftmark-inbox/notes/";
const SITE = config({ siteUrl: "https://example.org/", enquiriesOpen: true, inbox: INBOX });

/** The post's body on its page, on the home page and in the feed, as HTML text. */
function bodies(site: Map<string, string>): [string, string][] {
  // A body that swallows the rest of a page leaves no post body to find.
  const between = (html = "", end: string) => {
    const start = html.indexOf('<div class="post-body">\n');
    const stop = html.indexOf(end, start);
    return start < 0 || stop < 0 ? "(no post body)" : html.slice(start + '<div class="post-body">\n'.length, stop);
  };
  const feed = parseXml(site.get("feed.xml")!).querySelector("entry > content")?.textContent ?? "(no feed entry)";
  return [
    ["the post page", between(site.get("p/a/index.html")!, "</div>\n</article>")],
    ["the home page", between(site.get("index.html")!, '</div>\n<p class="post-meta">')],
    ["the feed", feed],
  ];
}

// Elements that run script, load another document, submit, style the page or
// change how the rest of the page parses: none may come from a body.
const FORBIDDEN = "script, style, iframe, frame, frameset, object, embed, applet, form, input:not([type=checkbox][disabled]), button, select, textarea, svg, math, base, meta, link, template, noscript, xmp, plaintext";

// What a browser would load or follow, after its own parsing of the attribute.
function allowedUrl(element: Element, name: string, value: string): boolean {
  let url: URL;
  try {
    url = new URL(value, "https://example.org/p/a/");
  } catch {
    return true; // never followed
  }
  if (url.protocol === "http:" || url.protocol === "https:") return true;
  if (element.localName === "a" && name === "href") return url.protocol === "mailto:";
  if (element.localName === "img" && name === "src") return /^data:image\//i.test(url.href);
  return false;
}

/** Elements a body may not bring, and the page's own classes and ids it may not borrow. */
function forbiddenElements(scope: Element): string[] {
  const borrowed = [...scope.querySelectorAll('[id], [class]:not([class^="language-"])')].map((el) => `${el.localName}.${el.className}#${el.id}`);
  return [...[...scope.querySelectorAll(FORBIDDEN)].map((el) => `<${el.localName}>`), ...borrowed];
}

/** Handlers, styles and URLs that could run something, on the scope and below. */
function forbiddenAttributes(scope: Element): string[] {
  const found: string[] = [];
  for (const el of [scope, ...scope.querySelectorAll("*")]) {
    for (const { name, value } of [...el.attributes]) {
      if (/^on/i.test(name) || ["style", "srcdoc", "formaction", "action"].includes(name)) found.push(`${el.localName}[${name}]`);
      if (["href", "src", "action", "formaction", "data", "poster", "background", "xlink:href", "cite"].includes(name) && !allowedUrl(el, name, value)) {
        found.push(`${el.localName}[${name}=${value}]`);
      }
    }
  }
  return found;
}

const text = (el: Element) => el.textContent!.replace(/\s+/g, " ").trim();

// Each body, and the text a reader still sees of it: dropped elements take
// their content with them; text around them stays.
const HOSTILE: [string, string, string][] = [
  ["a script element", "Hi <script>alert(1)</script> there", "Hi there"],
  ["a script block", "Before.\n\n<script>\nalert(1)\n</script>\n\nAfter.", "Before. After."],
  ["an unclosed script", "Text.\n\n<script>alert(1)", "Text."],
  ["an img with onerror", "<img src=x onerror=alert(1)>", ""],
  ["an svg with onload", '<svg onload=alert(1)><circle r="1"/><text>svg text</text></svg> after', "after"],
  ["an iframe with srcdoc", '<iframe srcdoc="<script>alert(1)</script>">fallback</iframe> after', "after"],
  ["a javascript: link", '<a href="javascript:alert(1)">x</a>', "x"],
  ["a data:text/html link", '<a href="data:text/html,<script>alert(1)</script>">x</a>', "x"],
  ["a data:image link (not for links)", '<a href="data:image/svg+xml,<svg onload=alert(1)>">x</a>', "x"],
  ["a style element", "<style>body { background: url(javascript:alert(1)) }</style>\n\nStyled.", "Styled."],
  ["a style attribute", '<p style="position:fixed;inset:0;background:url(javascript:alert(1))">x</p>', "x"],
  ["a form", '<form action="https://evil.example/"><input name="q"><button formaction="javascript:alert(1)">go</button></form> after', "after"],
  ["object and embed", '<object data="javascript:alert(1)">fallback</object><embed src="javascript:alert(1)"> after', "after"],
  ["an entity-encoded javascript: link", '<a href="jav&#x61;script&#58;alert(1)">x</a> <a href="&#106;avascript:alert(1)">y</a>', "x y"],
  ["a javascript: link hidden by a tab, a new line and a named colon", '<a href="java&#9;scr&#x0A;ipt&colon;alert(1)">x</a> <a href="  java\tscript:alert(1)">y</a>', "x y"],
  ["mixed case", '<ScRiPt>alert(1)</sCrIpT><IMG SRC=x OnErRoR=alert(1)><a HREF="JaVaScRiPt:alert(1)">x</a>', "x"],
  ["unquoted attributes", "<a href=javascript:alert(1)>x</a><img src=x onerror=alert(1)//><p title=a onclick=alert(1)>y</p>", "xy"],
  ["single-quoted attributes", "<a href='javascript:alert(1)' onmouseover='alert(2)'>x</a>", "x"],
  ["a Markdown link to javascript:", "[x](javascript:alert(1))", "x"],
  ["a Markdown link to an entity-encoded javascript:", "[x](jav&#x61;script:alert(1))", "x"],
  ["a Markdown image from javascript:", "![pic](javascript:alert(1))", ""],
  ["a Markdown reference link to javascript:", "[x][r]\n\n[r]: javascript:alert(1)", "x"],
  ["an autolink to javascript:", "<javascript:alert(1)>", "javascript:alert(1)"],
  ["a meta refresh and a base", '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><base href="javascript:alert(1)//"> after', "after"],
  ["a details element with ontoggle", "<details open ontoggle=alert(1)><summary>s</summary>x</details>", "sx"],
  ["a noscript breakout", '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript> after', "after"],
  ["markup nested in math", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math> after", "after"],
  ["the page's own classes and ids", '<p class="visually-hidden" id="main">a <code class="skip-link">x</code></p>', "a x"],
  ["a template and a textarea", "<template><img src=x onerror=alert(1)></template><textarea></textarea><img src=x onerror=alert(2)></textarea> after", "after"],
];

describe.each(HOSTILE)("a body with %s", (_, body, visible) => {
  const site = buildSite([SITE, post("a", { body })]);

  it.each(bodies(site))("runs nothing on %s and keeps its text", (_where, html) => {
    const doc = parseHtml(`<!DOCTYPE html><html><body><div id="body">${html}</div></body></html>`);
    const scope = doc.getElementById("body")!;
    expect([...forbiddenElements(scope), ...forbiddenAttributes(scope)]).toEqual([]);
    expect(text(scope)).toBe(visible);
  });

  it.each(htmlFiles(site))("leaves %s with only the page's own scripts", (path, html) => {
    const doc = parseHtml(html);
    expect(forbiddenAttributes(doc.documentElement)).toEqual([]);
    const scripts = [...doc.querySelectorAll("script")].map((s) => (s.parentElement === doc.head ? "" : "body ") + (s.getAttribute("type") ?? s.getAttribute("src") ?? "inline"));
    const own = ["application/ld+json", "inline"];
    expect(scripts).toEqual(path.startsWith("contact/") ? ["../contact/enquiry.js", ...own] : own);
  });
});

// Bodies and their rendering as it was before bodies were filtered: the same
// bytes on the post page, the home page and in the feed.
const ORDINARY: [string, string, string][] = [
  ["emphasis, code and strike-through", "Some *em*, **strong**, ~~gone~~ and `a < b`.", "<p>Some <em>em</em>, <strong>strong</strong>, <del>gone</del> and <code>a &lt; b</code>.</p>\n"],
  ["headings, one level below the page's", "# One\n\n###### Six", "<h2>One</h2>\n<h6>Six</h6>\n"],
  ["lists", "- a\n- b\n\n3. c\n4. d", '<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<ol start="3">\n<li>c</li>\n<li>d</li>\n</ol>\n'],
  ["a task list", "- [x] done\n- [ ] todo", '<ul>\n<li><input checked="" disabled="" type="checkbox"> done</li>\n<li><input disabled="" type="checkbox"> todo</li>\n</ul>\n'],
  [
    "links of every allowed kind",
    '[s](https://example.com/a?b=1&c=2 "T \\"q\\"") [m](mailto:me@example.org) [r](../other/) [f](#x) <https://example.com> www.example.com',
    '<p><a href="https://example.com/a?b=1&amp;c=2" title="T &quot;q&quot;">s</a> <a href="mailto:me@example.org">m</a> <a href="../other/">r</a> <a href="#x">f</a> <a href="https://example.com">https://example.com</a> <a href="http://www.example.com">www.example.com</a></p>\n',
  ],
  ["images", '![alt "q"](https://example.com/i.png "t") ![r](img/a.png)', '<p><img src="https://example.com/i.png" alt="alt &quot;q&quot;" title="t"> <img src="img/a.png" alt="r"></p>\n'],
  ["a code block showing markup", "```html\n<script>alert(1)</script>\n```", '<pre><code class="language-html">&lt;script&gt;alert(1)&lt;/script&gt;\n</code></pre>\n'],
  [
    "a table with alignments",
    "| a | b | c |\n|:-|-:|:-:|\n| 1 | 2 | 3 |",
    '<table>\n<thead>\n<tr>\n<th align="left">a</th>\n<th align="right">b</th>\n<th align="center">c</th>\n</tr>\n</thead>\n<tbody><tr>\n<td align="left">1</td>\n<td align="right">2</td>\n<td align="center">3</td>\n</tr>\n</tbody></table>\n',
  ],
  ["a hard break, a rule and a quote", "a  \nb\n\n---\n\n> q", "<p>a<br>b</p>\n<hr>\n<blockquote>\n<p>q</p>\n</blockquote>\n"],
  ["characters that need escaping", `5 < 6 & "q" 'a'`, "<p>5 &lt; 6 &amp; &quot;q&quot; &#39;a&#39;</p>\n"],
  [
    "a figure with a caption",
    '<figure><img src="https://example.com/i.png" alt="i"><figcaption>Cap <em>x</em></figcaption></figure>',
    '<figure><img src="https://example.com/i.png" alt="i"><figcaption>Cap <em>x</em></figcaption></figure>',
  ],
  ["details and summary", "<details open><summary>More</summary>\n\nHidden *text*.\n\n</details>", "<details open><summary>More</summary><p>Hidden <em>text</em>.</p>\n</details>"],
  ["inline elements", "H<sub>2</sub>O, x<sup>2</sup>, <b>b</b>, <i>i</i>, <strong>s</strong>, <em>e</em>, <code>c</code>,<br>next", "<p>H<sub>2</sub>O, x<sup>2</sup>, <b>b</b>, <i>i</i>, <strong>s</strong>, <em>e</em>, <code>c</code>,<br>next</p>\n"],
  [
    "links and images written as HTML",
    '<a href="https://example.com/" title="t">h</a> <a href="mailto:me@example.org">m</a> <a href="other/">r</a> <img src="/i.png" alt="a"> <img src="data:image/svg+xml;base64,PHN2Zy8+" alt="d"> <img src="data:image/png;base64,iVBORw0KGgo=" alt="p">',
    '<p><a href="https://example.com/" title="t">h</a> <a href="mailto:me@example.org">m</a> <a href="other/">r</a> <img src="/i.png" alt="a"> <img src="data:image/svg+xml;base64,PHN2Zy8+" alt="d"> <img src="data:image/png;base64,iVBORw0KGgo=" alt="p"></p>\n',
  ],
  ["a table written as HTML", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>"],
  ["preformatted HTML", "<pre><code>x &lt; y</code></pre>", "<pre><code>x &lt; y</code></pre>"],
  ["a quote and a rule written as HTML", "<blockquote>q</blockquote>\n<hr>", "<blockquote>q</blockquote>\n<hr>"],
];

describe("ordinary bodies", () => {
  it.each(ORDINARY)("render %s as before", (_, body, html) => {
    const site = buildSite([SITE, post("a", { body })]);
    for (const [where, rendered] of bodies(site)) expect(rendered, where).toBe(html);
  });
});
