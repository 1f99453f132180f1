// Plain-text excerpts of rendered HTML.

const BLOCK = /<\/?(?:p|div|li|ul|ol|h[1-6]|blockquote|pre|br|tr|td|th|hr)(?=[\s/>])[^>]*>/gi;
const ENTITIES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'", "&nbsp;": "\u00a0" };

// Each body's text is asked for by several pages (its own, the feed); kept for
// the last few thousand bodies, so that one build does it once.
const KEPT = 4096;
const plain = new Map<string, string>();

export function plainText(html: string): string {
  let text = plain.get(html);
  if (text === undefined) {
    if (plain.size >= KEPT) plain.clear();
    plain.set(html, (text = plainTextNow(html)));
  }
  return text;
}

function plainTextNow(html: string): string {
  return html
    .replace(BLOCK, " ")
    .replace(/<[^>]*>/g, "")
    .replace(/&(?:amp|lt|gt|quot|#39|nbsp);/g, (e) => ENTITIES[e]!)
    .replace(/\s+/g, " ")
    .trim();
}

/** At most `max` characters (code points); a cut text ends at a word when it can, with "…". */
export function excerpt(html: string, max: number): string {
  const chars = Array.from(plainText(html));
  if (chars.length <= max) return chars.join("");
  let cut = chars.slice(0, max - 1).join("");
  const blank = cut.lastIndexOf(" ");
  if (blank > max / 2) cut = cut.slice(0, blank);
  return cut.replace(/[\s,.;:]+$/, "") + "…";
}
