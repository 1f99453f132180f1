// A small scanner of HTML start tags and their attributes, for the crawl and
// the sitemap (a worker has no DOM). It knows comments, doctypes, and the
// elements whose content is text (script, style, title, textarea), so markup
// quoted inside them is never taken for tags.

export interface Tag {
  name: string;
  /** Attribute names in lower case; the first of a repeated name wins, as in HTML. */
  attrs: Map<string, string>;
}

const RAW_TEXT = new Set(["script", "style", "title", "textarea", "xmp", "noembed", "noframes", "iframe", "plaintext"]);
const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

export function decodeEntities(text: string): string {
  return text.replace(/&(?:#(\d+)|#[xX]([0-9a-fA-F]+)|([a-zA-Z]+));/g, (whole, dec?: string, hex?: string, name?: string) => {
    if (name !== undefined) return Object.hasOwn(NAMED, name) ? NAMED[name]! : whole;
    const code = dec !== undefined ? Number.parseInt(dec, 10) : Number.parseInt(hex!, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
  });
}

// Every build scans all its pages, so the scanner compares character codes.
const TAB = 9;
const LF = 10;
const FF = 12;
const CR = 13;
const SPACE = 32;
const BANG = 33;
const DQUOTE = 34;
const SQUOTE = 39;
const SLASH = 47;
const EQUALS = 61;
const GT = 62;
const QUESTION = 63;

function isSpace(c: number): boolean {
  return c === TAB || c === LF || c === FF || c === CR || c === SPACE;
}

function isLetter(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

// The end tag of a raw text element, per element name.
const closers = new Map<string, RegExp>();
function closerOf(name: string): RegExp {
  let close = closers.get(name);
  if (!close) closers.set(name, (close = new RegExp(`</${name}(?=[\\t\\n\\f\\r />])`, "ig")));
  return close;
}

/** The end tag's name at `lt` ("</name"), read no further than its first 62 characters; undefined when none. */
function endTagName(html: string, lt: number): string | undefined {
  const from = lt + 2;
  const limit = Math.min(html.length, lt + 64);
  if (from >= limit || !isLetter(html.charCodeAt(from))) return undefined;
  let j = from + 1;
  while (j < limit) {
    const c = html.charCodeAt(j);
    if (isSpace(c) || c === SLASH || c === GT) break;
    j++;
  }
  return html.slice(from, j);
}

/**
 * Start tags in document order, up to and excluding the end tag `until` when
 * given; only those named in `only` when given (the others are still read
 * whole, so they are skipped exactly as they would be taken).
 */
export function* startTags(html: string, until?: string, only?: ReadonlySet<string>): Generator<Tag> {
  let i = 0;
  const n = html.length;
  while (i < n) {
    const lt = html.indexOf("<", i);
    if (lt < 0) return;
    const next = html.charCodeAt(lt + 1);
    if (next === BANG && html.startsWith("<!--", lt)) {
      const end = html.indexOf("-->", lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    if (next === BANG || next === QUESTION) {
      const end = html.indexOf(">", lt);
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (next === SLASH) {
      if (until !== undefined && endTagName(html, lt)?.toLowerCase() === until) return;
      const end = html.indexOf(">", lt);
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (!isLetter(next)) {
      i = lt + 1;
      continue;
    }
    // Tag name.
    let j = lt + 1;
    for (let c = next; j < n && !isSpace(c) && c !== SLASH && c !== GT; c = html.charCodeAt(++j));
    const name = html.slice(lt + 1, j).toLowerCase();
    const wanted = only === undefined || only.has(name);
    const attrs = new Map<string, string>();
    // Attributes, until ">".
    while (j < n) {
      const c = html.charCodeAt(j);
      if (c === GT) break;
      if (isSpace(c) || c === SLASH) {
        j++;
        continue;
      }
      let k = j;
      while (k < n) {
        const d = html.charCodeAt(k);
        if (isSpace(d) || d === SLASH || d === GT || (d === EQUALS && k !== j)) break;
        k++;
      }
      const nameEnd = k;
      while (k < n && isSpace(html.charCodeAt(k))) k++;
      let value = "";
      if (html.charCodeAt(k) === EQUALS) {
        k++;
        while (k < n && isSpace(html.charCodeAt(k))) k++;
        const quote = html.charCodeAt(k);
        if (quote === DQUOTE || quote === SQUOTE) {
          const end = html.indexOf(quote === DQUOTE ? '"' : "'", k + 1);
          if (wanted) value = html.slice(k + 1, end < 0 ? n : end);
          k = end < 0 ? n : end + 1;
        } else {
          const start = k;
          while (k < n) {
            const d = html.charCodeAt(k);
            if (isSpace(d) || d === GT) break;
            k++;
          }
          if (wanted) value = html.slice(start, k);
        }
      }
      if (wanted) {
        const attr = html.slice(j, nameEnd).toLowerCase();
        if (!attrs.has(attr)) attrs.set(attr, value.includes("&") ? decodeEntities(value) : value);
      }
      j = k;
    }
    i = j + 1;
    if (wanted) yield { name, attrs };
    if (RAW_TEXT.has(name)) {
      // Skip to the matching end tag, whatever the text holds.
      const close = closerOf(name);
      close.lastIndex = i;
      const m = close.exec(html);
      if (!m) return;
      i = m.index;
    }
  }
}

/** The space-separated tokens of an attribute such as `rel`, in lower case. */
export function tokens(value: string | undefined): string[] {
  return (value ?? "").toLowerCase().split(/[\t\n\f\r ]+/).filter(Boolean);
}
