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

// Tab, line feed, form feed, carriage return, space: compared as codes, this runs per character.
function isSpace(c: number): boolean {
  return c === 9 || c === 10 || c === 12 || c === 13 || c === 32;
}

/** Start tags in document order, up to and excluding the end tag `until` when given. */
export function* startTags(html: string, until?: string): Generator<Tag> {
  let i = 0;
  const n = html.length;
  while (i < n) {
    const lt = html.indexOf("<", i);
    if (lt < 0) return;
    if (html.startsWith("<!--", lt)) {
      const end = html.indexOf("-->", lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    if (html[lt + 1] === "!" || html[lt + 1] === "?") {
      const end = html.indexOf(">", lt);
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (html[lt + 1] === "/") {
      const m = /^<\/([a-zA-Z][^\t\n\f\r />]*)/.exec(html.slice(lt, lt + 64));
      if (m && until !== undefined && m[1]!.toLowerCase() === until) return;
      const end = html.indexOf(">", lt);
      i = end < 0 ? n : end + 1;
      continue;
    }
    if (!/[a-zA-Z]/.test(html[lt + 1] ?? "")) {
      i = lt + 1;
      continue;
    }
    // Tag name.
    let j = lt + 1;
    while (j < n && !isSpace(html.charCodeAt(j)) && html[j] !== "/" && html[j] !== ">") j++;
    const name = html.slice(lt + 1, j).toLowerCase();
    const attrs = new Map<string, string>();
    // Attributes, until ">".
    while (j < n && html[j] !== ">") {
      if (isSpace(html.charCodeAt(j)) || html[j] === "/") {
        j++;
        continue;
      }
      let k = j;
      while (k < n && !isSpace(html.charCodeAt(k)) && html[k] !== "/" && html[k] !== ">" && (html[k] !== "=" || k === j)) k++;
      const attr = html.slice(j, k).toLowerCase();
      while (k < n && isSpace(html.charCodeAt(k))) k++;
      let value = "";
      if (html[k] === "=") {
        k++;
        while (k < n && isSpace(html.charCodeAt(k))) k++;
        const quote = html[k];
        if (quote === '"' || quote === "'") {
          const end = html.indexOf(quote, k + 1);
          value = html.slice(k + 1, end < 0 ? n : end);
          k = end < 0 ? n : end + 1;
        } else {
          const start = k;
          while (k < n && !isSpace(html.charCodeAt(k)) && html[k] !== ">") k++;
          value = html.slice(start, k);
        }
      }
      if (!attrs.has(attr)) attrs.set(attr, value.includes("&") ? decodeEntities(value) : value);
      j = k;
    }
    i = j + 1;
    yield { name, attrs };
    if (RAW_TEXT.has(name)) {
      // Skip to the matching end tag, whatever the text holds.
      const close = new RegExp(`</${name}(?=[\\t\\n\\f\\r />])`, "ig");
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
