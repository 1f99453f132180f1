// Post bodies: the site owner's Markdown, rendered as Markdown allows, with
// only the inline HTML that cannot run script kept (sanitize.ts).

import { Marked } from "marked";
import { sanitizeHtml } from "./sanitize";

const marked = new Marked({
  gfm: true,
  async: false,
  renderer: {
    // The page has its own h1, so a body's headings sit one level below it.
    heading({ tokens, depth }) {
      const level = Math.min(depth + 1, 6);
      return `<h${level}>${this.parser.parseInline(tokens)}</h${level}>\n`;
    },
  },
});

export function renderMarkdown(source: string): string {
  return sanitizeHtml(marked.parse(source, { async: false }));
}
