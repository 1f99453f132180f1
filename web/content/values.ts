// Field values as documents store them: language maps, what a screen shows or
// edits in one language, turning form input into the stored value, and the
// checks the forms make before saving.

import { asList } from "../lib";
import { isTranslatable, renderKind, type Field } from "../model";
import { LANGUAGE_TAG } from "./languages";

const NONE = "@none";

/** What a form gives for a field: its text, all inputs of a multiple field, or nothing. */
export type FormInput = string | string[] | undefined;

/** A per-language value: an object keyed by language tags (or `@none`, the default language). */
export function isLanguageMap(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype && Object.getPrototypeOf(value) !== null) return false;
  return Object.keys(value).every((key) => key === NONE || LANGUAGE_TAG.test(key));
}

export function isEmptyValue(v: unknown): boolean {
  return v === undefined || v === null || v === "" || (Array.isArray(v) && v.length === 0);
}

/** The keys of a map in the order a screen falls back through them. */
function fallbackOrder(map: Record<string, unknown>, language: string, defaultLanguage: string): string[] {
  const first = [...new Set([language, defaultLanguage, NONE])];
  const rest = Object.keys(map)
    .filter((k) => !first.includes(k))
    .sort();
  return [...first, ...rest];
}

/** The value to show in a language: that language, else the default, else any other; undefined for none. */
export function pickValue(value: unknown, language: string, defaultLanguage: string): unknown {
  if (value === undefined || value === null) return undefined;
  if (!isLanguageMap(value)) return value;
  for (const key of fallbackOrder(value, language, defaultLanguage)) {
    if (!isEmptyValue(value[key])) return value[key];
  }
  return undefined;
}

/** The value an editor holds in a language: only what was written in it; undefined for none. */
export function exactValue(value: unknown, language: string, defaultLanguage: string): unknown {
  if (value === undefined || value === null) return undefined;
  if (isLanguageMap(value)) {
    const own = value[language];
    if (own !== undefined && own !== null) return own;
    if (language !== defaultLanguage) return undefined;
    return value[NONE] ?? undefined;
  }
  return language === defaultLanguage ? value : undefined;
}

function filled(input: FormInput): string[] {
  return asList(input).filter((s): s is string => typeof s === "string" && s !== "");
}

function single(input: FormInput): string | undefined {
  return Array.isArray(input) ? input[0] : input;
}

// A decimal as typed: digits with an optional point, sign and exponent. Number()
// alone would also read "0x1f", "Infinity" and blanks.
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

function numberOf(text: string | undefined): unknown {
  const trimmed = text?.trim() ?? "";
  if (trimmed === "") return null;
  return DECIMAL.test(trimmed) ? Number(trimmed) : text;
}

// A date as the picker gives it, perhaps with a time of day.
const DATE_PREFIX = /^\s*(\d{4}-\d{2}-\d{2})(?:$|[T\s])/;

function dateOf(text: string | undefined): string {
  if (text === undefined || text.trim() === "") return "";
  return DATE_PREFIX.exec(text)?.[1] ?? text;
}

const XSD_BOOLEAN = "xsd:boolean";

/** The stored value of a field kept in one language, from what its form gives. */
export function storedValue(field: Field, input: FormInput, old: unknown): unknown {
  const kind = renderKind(field);
  if (kind === undefined) return old;
  if (kind === "Relation") {
    const ids = filled(input);
    return field.multiple ? ids : (ids[0] ?? null);
  }
  if (field.multiple) return filled(input);
  if (kind === "Number") return numberOf(single(input));
  if (kind === "Boolean" || field.range === XSD_BOOLEAN) {
    const on = single(input) === "true";
    return field.range === XSD_BOOLEAN ? on : String(on);
  }
  if (kind === "Date") return dateOf(single(input));
  return single(input) ?? "";
}

/** A stored value as a map of its languages, the plain or `@none` value under the default. */
function asLanguages(old: unknown, defaultLanguage: string): Record<string, unknown> {
  if (old === undefined || old === null) return {};
  if (!isLanguageMap(old)) return { [defaultLanguage]: old };
  const { [NONE]: none, ...map } = old;
  if (isEmptyValue(map[defaultLanguage]) && none !== undefined) map[defaultLanguage] = none;
  return map;
}

/**
 * The value to store after a form gave `input` for `field` in `language`: a
 * translatable field keeps its other languages and is stored plain while it
 * has only its default language.
 */
export function formValueToStored(old: unknown, field: Field, input: FormInput, language: string, defaultLanguage: string): unknown {
  if (!isTranslatable(field)) return storedValue(field, input, old);
  const map = asLanguages(old, defaultLanguage);
  const given = field.multiple ? filled(input) : single(input);
  if (isEmptyValue(given)) delete map[language];
  else map[language] = given;
  const kept = Object.entries(map).filter(([, v]) => !isEmptyValue(v));
  if (kept.length === 0) return null;
  if (kept.length === 1 && kept[0][0] === defaultLanguage) return kept[0][1];
  return Object.fromEntries(kept);
}

function idOf(element: unknown): string | undefined {
  if (typeof element === "string") return element;
  if (typeof element !== "object" || element === null) return undefined;
  const { "@id": id, url } = element as Record<string, unknown>;
  if (typeof id === "string") return id;
  return typeof url === "string" ? url : undefined;
}

/** The ids a Relation value names, in order. */
export function relationIds(value: unknown): string[] {
  return asList(value)
    .map(idOf)
    .filter((id): id is string => id !== undefined && id !== "");
}

function hasEntry(value: unknown): boolean {
  return asList(value).some((v) => !isEmptyValue(v));
}

/** The ids of the required fields that hold no value, in order. */
export function missingRequired(fields: Field[], values: Record<string, unknown>, defaultLanguage: string): string[] {
  const missing: string[] = [];
  for (const field of fields) {
    if (!field.required) continue;
    const value = values[field["@id"]];
    let empty: boolean;
    if (isTranslatable(field)) empty = !hasEntry(pickValue(value, defaultLanguage, defaultLanguage));
    else if (field.multiple) empty = !hasEntry(value);
    else empty = value === undefined || value === null || value === "";
    if (empty) missing.push(field["@id"]);
  }
  return missing;
}
