// A site's languages: reading them from the site document, checking what the
// user adds on the languages screen, and the language each site is being
// edited in (kept in memory only).

/** What a language tag looks like: "en", "nl", "en-GB", "zh-Hant-TW". */
export const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$/;

export const DEFAULT_LANGUAGE = "en";

export interface SiteLanguages {
  defaultLanguage: string;
  languages: string[];
}

function tagOf(value: unknown): string {
  return typeof value === "string" ? value.trim().toLowerCase() : "";
}

/** Default first, then the other distinct tags sorted; `last` (when new) goes at the end. */
function ordered(defaultLanguage: string, tags: Iterable<string>, last?: string): string[] {
  const others = new Set<string>();
  for (const tag of tags) if (tag !== "" && tag !== defaultLanguage && tag !== last) others.add(tag);
  const list = [defaultLanguage, ...[...others].sort()];
  if (last !== undefined && last !== "" && last !== defaultLanguage) list.push(last);
  return list;
}

/** The default language and every language of a site document. */
export function siteLanguages(site: Record<string, unknown> | undefined | null): SiteLanguages {
  const defaultLanguage = tagOf(site?.defaultLanguage) || DEFAULT_LANGUAGE;
  const listed = Array.isArray(site?.languages) ? site.languages.map(tagOf) : [];
  return { defaultLanguage, languages: ordered(defaultLanguage, listed) };
}

export function notALanguageTag(tag: string): string {
  return `"${tag}" doesn't look like a language tag (like en, nl or en-GB).`;
}

/**
 * What saving the languages screen writes: the languages shown, plus the one
 * typed under "Add a language" when it is new, with the chosen default (or the
 * first shown when the chosen one was removed). A typed text that is not a
 * language tag gives the message to show instead.
 */
export function planLanguages(shown: string[], chosenDefault: string, typed: string): SiteLanguages | { error: string } {
  const added = tagOf(typed);
  if (added !== "" && !LANGUAGE_TAG.test(added)) return { error: notALanguageTag(added) };
  const kept = shown.map(tagOf).filter((t) => t !== "");
  const isNew = added !== "" && !kept.includes(added);
  const all = isNew ? [...kept, added] : kept;
  const chosen = tagOf(chosenDefault);
  const defaultLanguage = all.includes(chosen) ? chosen : (all[0] ?? (chosen || DEFAULT_LANGUAGE));
  return { defaultLanguage, languages: ordered(defaultLanguage, kept, isNew ? added : undefined) };
}

type EditingListener = (siteId: string, language: string) => void;

const editing = new Map<string, string>();
const listeners = new Set<EditingListener>();

/** The language a site's translatable fields are being edited in: its default until the user switches. */
export function editingLanguage(siteId: string, defaultLanguage: string): string {
  return editing.get(siteId) ?? defaultLanguage;
}

export function setEditingLanguage(siteId: string, language: string): void {
  if (editing.get(siteId) === language) return;
  editing.set(siteId, language);
  for (const listener of [...listeners]) listener(siteId, language);
}

export function subscribeEditingLanguage(listener: EditingListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** After the site's languages changed: an editing language no longer listed returns to the default. */
export function keepEditingLanguage(siteId: string, languages: readonly string[], defaultLanguage: string): string {
  const current = editing.get(siteId);
  if (current !== undefined && !languages.includes(current)) {
    editing.delete(siteId);
    for (const listener of [...listeners]) listener(siteId, defaultLanguage);
  }
  return editingLanguage(siteId, defaultLanguage);
}
