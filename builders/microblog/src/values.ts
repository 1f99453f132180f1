// Languages of a site and language-dependent values.

export type Node = Record<string, unknown>;

/** A value read for a language, and the language it is in. */
export interface Localised<T = unknown> {
  value: T | undefined;
  lang: string;
}

export function isObject(value: unknown): value is Node {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0);
}

/** The default language first, then the other distinct non-empty tags, sorted. */
export function siteLanguages(config: Node): { defaultLanguage: string; languages: string[] } {
  const stated = typeof config.defaultLanguage === "string" ? config.defaultLanguage.trim() : "";
  const defaultLanguage = stated || "en";
  const listed = Array.isArray(config.languages) ? config.languages : [];
  const others = new Set<string>();
  for (const tag of listed) {
    if (typeof tag !== "string") continue;
    const t = tag.trim();
    if (t && t !== defaultLanguage) others.add(t);
  }
  return { defaultLanguage, languages: [defaultLanguage, ...[...others].sort()] };
}

/**
 * A value for `lang`: plain values and lists are in the default language; a
 * language map is tried by `lang`, the default language, "@none", then its
 * other keys in order, and the first non-empty entry wins in its key's language.
 */
export function readFor(value: unknown, lang: string, defaultLanguage: string): Localised {
  if (value === undefined || value === null) return { value: undefined, lang: defaultLanguage };
  if (!isObject(value)) return { value, lang: defaultLanguage };
  if ("@value" in value) {
    const tagged = typeof value["@language"] === "string" ? value["@language"] : defaultLanguage;
    return { value: value["@value"], lang: tagged };
  }
  const keys = [lang, defaultLanguage, "@none", ...Object.keys(value).sort()];
  for (const key of keys) {
    if (!Object.hasOwn(value, key) || isEmpty(value[key])) continue;
    return { value: value[key], lang: key === "@none" ? defaultLanguage : key };
  }
  return { value: undefined, lang: defaultLanguage };
}

/** A text: strings trimmed, objects by their `@id` or `@value`, lists by their first text. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) {
    for (const v of value) {
      const t = textOf(v);
      if (t) return t;
    }
    return "";
  }
  if (isObject(value)) return textOf(value["@id"] ?? value["@value"]);
  return "";
}

/** Each member of a value that may be one item or a list, as texts, empty ones dropped. */
export function textsOf(value: unknown): string[] {
  const items = Array.isArray(value) ? value : value === undefined || value === null ? [] : [value];
  return items.map(textOf).filter((t) => t !== "");
}

export function typesOf(node: Node): string[] {
  const t = node["@type"];
  return (Array.isArray(t) ? t : [t]).filter((x): x is string => typeof x === "string");
}
