// Rendered bodies keep safe inline HTML and lose the rest: the built pages are
// served from the owner's pod, where script would act with the pod's origin.
// Every tag is rebuilt from the allowlist and every attribute value is written
// anew, so what a browser parses is what was checked here.

import { FilterXSS, parseAttr } from "xss";
import { escapeHtml } from "./escape";

// The elements kept, with the attributes each may carry.
const ATTRIBUTES: Record<string, string[]> = {
  a: ["href", "title"],
  abbr: ["title"],
  b: [],
  blockquote: [],
  br: [],
  code: ["class"],
  del: [],
  details: ["open"],
  em: [],
  figcaption: [],
  figure: [],
  h1: [],
  h2: [],
  h3: [],
  h4: [],
  h5: [],
  h6: [],
  hr: [],
  i: [],
  img: ["src", "alt", "title", "width", "height"],
  ins: [],
  kbd: [],
  li: [],
  mark: [],
  ol: ["start"],
  p: [],
  pre: [],
  s: [],
  strong: [],
  sub: [],
  summary: [],
  sup: [],
  table: [],
  tbody: [],
  td: ["align"],
  tfoot: [],
  th: ["align"],
  thead: [],
  tr: [],
  ul: [],
};

// Dropped together with everything up to their end tag (or the end of the
// body when it never comes): their content is code, another document, a form
// or markup that parses differently. Void elements (embed, input, meta, base,
// link) have no content and are simply dropped.
const DROP_WITH_CONTENT = new Set([
  "script",
  "style",
  "iframe",
  "frame",
  "frameset",
  "noframes",
  "object",
  "applet",
  "noembed",
  "noscript",
  "template",
  "form",
  "button",
  "select",
  "textarea",
  "title",
  "xmp",
  "plaintext",
  "svg",
  "math",
]);

const BOOLEAN = new Set(["open"]);

// Named references a browser would decode in a URL; others stay as written
// (and, written anew with "&" escaped, stay text).
const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", colon: ":", tab: "\t", newline: "\n", sol: "/", nbsp: "\u00a0" };

function decodeReferences(text: string): string {
  return text.replace(/&(?:#[xX]([0-9a-fA-F]+);?|#([0-9]+);?|([a-zA-Z]+);)/g, (whole, hex?: string, dec?: string, name?: string) => {
    if (name !== undefined) return NAMED[name.toLowerCase()] ?? whole;
    const code = hex !== undefined ? parseInt(hex, 16) : parseInt(dec!, 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
  });
}

/**
 * The URL as a browser reads it (references decoded, tabs and line breaks
 * removed, the ends trimmed) when it may stay: http(s), mailto (links only),
 * data:image/ (images only; an SVG image runs no script), or relative.
 */
function safeUrl(tag: string, value: string): string | undefined {
  const url = decodeReferences(value)
    .replace(/[\t\n\r]/g, "")
    .replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "");
  const scheme = /^([^/?#]*):/.exec(url)?.[1]?.toLowerCase();
  if (scheme === undefined) return url;
  if (scheme === "http" || scheme === "https") return url;
  if (scheme === "mailto" && tag === "a") return url;
  if (scheme === "data" && tag === "img" && /^data:image\//i.test(url)) return url;
  return undefined;
}

/** One attribute as written anew, or "" to drop it. */
function attribute(tag: string, name: string, value: string): string {
  if (!ATTRIBUTES[tag]?.includes(name)) return "";
  if (BOOLEAN.has(name)) return name;
  if (name === "href" || name === "src") {
    const url = safeUrl(tag, value);
    return url === undefined ? "" : `${name}="${escapeHtml(url)}"`;
  }
  // A code block's language, as Markdown writes it; no borrowing the page's own classes.
  if (name === "class" && !/^language-[^\s"'<>&]+$/.test(value)) return "";
  // Other values are only ever text to a browser; their references stay.
  return `${name}="${value.replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;")}"`;
}

// A task list item's box, as Markdown writes it: never enabled, never named.
function checkbox(html: string): string {
  const attrs = new Map<string, string>();
  const inside = html.replace(/^<input/i, "").replace(/\/?>$/, "");
  parseAttr(inside, (name, value) => {
    attrs.set(name, value);
    return "";
  });
  if (attrs.get("type")?.trim().toLowerCase() !== "checkbox") return "";
  return `<input ${attrs.has("checked") ? 'checked="" ' : ""}disabled="" type="checkbox">`;
}

export function sanitizeHtml(html: string): string {
  // The end tag that stops the current drop; while set, tags and text go.
  let dropping: string | undefined;
  const filter = new FilterXSS({
    whiteList: ATTRIBUTES,
    stripIgnoreTag: true,
    allowCommentTag: false,
    css: false,
    onTag(tag, source, { isClosing }) {
      // "<script/src=x>" is a script element to a browser.
      const name = /^[a-z0-9-]*/.exec(tag)![0];
      if (dropping !== undefined) {
        if (isClosing && name === dropping) dropping = undefined;
        return "";
      }
      if (DROP_WITH_CONTENT.has(name)) {
        // Only foreign elements close themselves with "/>"; "<script/>" opens a script.
        const selfClosing = (name === "svg" || name === "math") && /\/>$/.test(source);
        if (!isClosing && !selfClosing) dropping = name;
        return "";
      }
      if (tag === "input") return isClosing ? "" : checkbox(source);
      return undefined;
    },
    onTagAttr: (tag, name, value) => attribute(tag, name, value),
    escapeHtml: (text) => (dropping !== undefined ? "" : text.replace(/</g, "&lt;").replace(/>/g, "&gt;")),
  });
  return filter.process(html);
}
