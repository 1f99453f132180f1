// Types of content-payloads.mjs, for the page tests that import it.
export const PAYLOADS: Record<string, string>;
export function payloadHtml(beacon: string, separator?: string): string;
export interface PageFindings {
  strayElements: string[];
  styleAttributes: string[];
  controls: string[];
  vectorGraphics: string[];
  borrowed: string[];
  pageStyle: string[];
  hiddenButtons: string[];
  coveredButtons: string[];
}
export const CLEAN: PageFindings & { beacon: string[] };
export function inspectPage(buttons: string[]): PageFindings;
export function leaks(seen: string[]): string[];
