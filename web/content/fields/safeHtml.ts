// Content is untrusted: Markdown and rich text reach the page only through DOMPurify.
import DOMPurify from "dompurify";
import { marked } from "marked";

export function sanitizedHtml(html: string): string {
  return DOMPurify.sanitize(html);
}

export function markdownHtml(source: string): string {
  return sanitizedHtml(marked.parse(source, { async: false, gfm: true }));
}
