// Post bodies: the site owner's own Markdown, rendered as Markdown allows.

import { Marked } from "marked";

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
  return marked.parse(source, { async: false });
}
