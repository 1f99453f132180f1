// Rich text values: HTML whose anchors with `data-ref` name other items. The
// references are read and rewritten through an inert template element (no
// script runs, no resource loads); the plain text follows a fixed set of rules
// so every screen and device shows the same subtitle.

const DATA_REF = "data-ref";

// Parsed into a template of a document of its own: its content never runs or loads anything.
function fragmentOf(html: string): HTMLTemplateElement {
  const doc = document.implementation.createHTMLDocument("");
  const template = doc.createElement("template");
  template.innerHTML = html;
  return template;
}

function referenceAnchors(template: HTMLTemplateElement): HTMLAnchorElement[] {
  return Array.from(template.content.querySelectorAll<HTMLAnchorElement>(`a[${DATA_REF}]`));
}

/** The distinct item ids the rich text refers to, in order of first appearance. */
export function richTextRefs(html: string): string[] {
  if (!html.includes(DATA_REF)) return [];
  const ids = referenceAnchors(fragmentOf(html))
    .map((a) => a.getAttribute(DATA_REF) ?? "")
    .filter((id) => id !== "");
  return [...new Set(ids)];
}

/**
 * The rich text with the text of every reference replaced by the current
 * title of the item it names; references to items `titleOf` does not know
 * keep their text. Unchanged markup is given back as it came.
 */
export function refreshReferenceTitles(html: string, titleOf: (id: string) => string | undefined): string {
  if (!html.includes(DATA_REF)) return html;
  const template = fragmentOf(html);
  let changed = false;
  for (const anchor of referenceAnchors(template)) {
    const title = titleOf(anchor.getAttribute(DATA_REF) ?? "");
    if (title === undefined || anchor.textContent === title) continue;
    anchor.textContent = title;
    changed = true;
  }
  return changed ? template.innerHTML : html;
}

/** The rich text with an `href` on every reference whose item `hrefOf` can link to. */
export function linkReferences(html: string, hrefOf: (id: string) => string | undefined): string {
  if (!html.includes(DATA_REF)) return html;
  const template = fragmentOf(html);
  for (const anchor of referenceAnchors(template)) {
    const href = hrefOf(anchor.getAttribute(DATA_REF) ?? "");
    if (href) anchor.setAttribute("href", href);
  }
  return template.innerHTML;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

/** The markup of a reference to an item, as the editor inserts it. */
export function referenceMarkup(id: string, title: string): string {
  return `<a ${DATA_REF}="${escapeHtml(id)}">${escapeHtml(title)}</a>`;
}

// The ends of blocks that read as a break between words.
const BLOCK_END = /<\/(?:p|h[1-6]|li|blockquote)\s*>/gi;
const TAG = /<[^>]*>/g;
const ENTITIES: Record<string, string> = { "&amp;": "&", "&quot;": '"', "&#39;": "'", "&lt;": "<", "&gt;": ">" };
// One pass, so "&amp;lt;" reads "&lt;" and not "<".
const ENTITY = /&(?:amp|quot|#39|lt|gt);/g;

/** The rich text as one line of plain text. */
export function richTextPlain(html: string): string {
  return html
    .replace(BLOCK_END, " ")
    .replace(TAG, "")
    .replace(ENTITY, (e) => ENTITIES[e])
    .replace(/\s+/g, " ")
    .trim();
}
