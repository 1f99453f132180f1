// Content is untrusted: every piece of it that becomes markup in the page goes
// through this one configuration. What it keeps runs no script, brings no style
// (no style element or attribute, no SVG or MathML with their own), loads no
// style sheet, moves no base URL, and cannot pose as the page's own controls,
// take its ids, classes and roles, or ask for a password.
import DOMPurify from "dompurify";
import { Marked } from "marked";

export const SANITIZE_CONFIG = Object.freeze({
  // HTML only: SVG and MathML carry style elements and presentation attributes of their own.
  USE_PROFILES: Object.freeze({ html: true }),
  FORBID_TAGS: Object.freeze([
    "style",
    "link",
    "meta",
    "base",
    "form",
    "input",
    "button",
    "select",
    "option",
    "optgroup",
    "textarea",
    "datalist",
    "output",
    "fieldset",
    "legend",
    "label",
    "dialog",
  ]),
  // Classes and ids would reach the page's own rules and elements (an overlay's class, a heading's id).
  FORBID_ATTR: Object.freeze(["style", "class", "id", "name", "role", "nonce", "popover", "popovertarget", "popovertargetaction", "command", "commandfor"]),
  ALLOW_ARIA_ATTR: false,
  // Of data attributes only the references of rich text.
  ALLOW_DATA_ATTR: false,
  ADD_ATTR: Object.freeze(["data-ref"]),
});

type Config = Parameters<typeof DOMPurify.sanitize>[1];

export function sanitizedHtml(html: string): string {
  return DOMPurify.sanitize(html, SANITIZE_CONFIG as unknown as Config) as unknown as string;
}

// GFM task lists would bring checkboxes; they read as ☐ and ☑ instead.
const markdown = new Marked({
  async: false,
  gfm: true,
  renderer: {
    checkbox: ({ checked }) => (checked ? "☑ " : "☐ "),
  },
});

export function markdownHtml(source: string): string {
  return sanitizedHtml(markdown.parse(source, { async: false }));
}
