// The sites whose open editor form holds input not saved yet. Model reloads
// wait for it to empty, so a model never changes under an edited form.

const POLL_MS = 2000;
const sites = new Set<string>();

export function markUnsaved(siteId: string): void {
  sites.add(siteId);
}

export function markSaved(siteId: string): void {
  sites.delete(siteId);
}

export function hasUnsavedEdits(siteId?: string): boolean {
  return siteId === undefined ? sites.size > 0 : sites.has(siteId);
}

/** Resolves once no form holds unsaved input, looking every two seconds. */
export async function whenNoUnsavedEdits(): Promise<void> {
  while (sites.size > 0) await new Promise((resolve) => setTimeout(resolve, POLL_MS));
}
