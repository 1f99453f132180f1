// What the item form and the type list make of a framed Type's fields: the
// form's columns, the values a submitted form stores, a list row's subtitle
// and the choices of a Choice field.

import { asList } from "../lib";
import { fieldsOfType, isTranslatable, renderKind, type Field, type TypeNode } from "../model";
import type { Doc } from "../store";
import { richTextPlain, richTextRefs } from "./richText";
import { formValueToStored, pickValue, relationIds } from "./values";

// Names the form carries that belong to no field.
const DOCUMENT_NAMES = new Set(["@type", "@id"]);

function isReverse(field: Field): boolean {
  return field.reverseOf !== undefined && field.reverseOf !== null;
}

/** The fields the item form edits, in order: the Type's fields less the computed reverse ones. */
export function formColumns(type: TypeNode): Field[] {
  return fieldsOfType(type).filter((f) => !isReverse(f));
}

/** Each input name with its text values, in order of the name's first input. */
function byName(entries: Iterable<readonly [string, FormDataEntryValue]>): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const [name, value] of entries) {
    let values = out.get(name);
    if (!values) out.set(name, (values = []));
    // A file input is no field value: uploads reach the form as Image items.
    if (typeof value === "string") values.push(value);
  }
  return out;
}

/**
 * The members a submitted item form stores: every field input converted
 * against the stored item (none for a new one) in the editing language,
 * `@type` and `@id` as given. Fields without a render kind submit nothing, so
 * their stored values stay. A rich text that refers to items adds each one
 * once to the relation its field lifts references to.
 */
export function valuesFromForm(
  entries: Iterable<readonly [string, FormDataEntryValue]>,
  fields: Field[],
  stored: Doc | undefined,
  language: string,
  defaultLanguage: string,
): Doc {
  const fieldsById = new Map(fields.map((f) => [f["@id"], f]));
  const values: Doc = {};
  for (const [name, inputs] of byName(entries)) {
    if (DOCUMENT_NAMES.has(name)) {
      if (inputs.length > 0) values[name] = inputs[0];
      continue;
    }
    const field = fieldsById.get(name);
    if (!field || isReverse(field) || renderKind(field) === undefined) continue;
    const input = field.multiple ? inputs : inputs[0];
    values[name] = formValueToStored(stored?.[name], field, input, language, defaultLanguage);
  }
  for (const field of fields) {
    if (renderKind(field) !== "RichText" || !field.liftsRefsTo) continue;
    const html = field["@id"] in values ? values[field["@id"]] : stored?.[field["@id"]];
    if (typeof html !== "string") continue;
    const target = field.liftsRefsTo;
    const current = relationIds(target in values ? values[target] : stored?.[target]);
    values[target] = [...current, ...richTextRefs(html).filter((id) => !current.includes(id))];
  }
  return values;
}

// A calendar date without a time of day.
const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A stored date as the user's locale writes it: a calendar date as that day
 * (not the UTC midnight it would parse as), a timestamp as its local day; the
 * value itself when it is neither.
 */
export function localDate(value: string, locales?: Intl.LocalesArgument): string {
  const calendar = CALENDAR_DATE.exec(value.trim());
  const date = calendar ? new Date(Number(calendar[1]), Number(calendar[2]) - 1, Number(calendar[3])) : new Date(value);
  if (Number.isNaN(date.getTime()) || (calendar && date.getDate() !== Number(calendar[3]))) return value;
  return date.toLocaleDateString(locales);
}

function firstOf(value: unknown): unknown {
  return Array.isArray(value) ? value[0] : value;
}

/**
 * The line under an item in its type's list: its first dated column as a
 * local date, else its first text area's text, else its first rich text as
 * plain text; undefined when it has none of these.
 */
export function typeListSubtitle(doc: Doc, fields: Field[], language: string, defaultLanguage: string, locales?: Intl.LocalesArgument): string | undefined {
  const picked = (field: Field) => {
    const value = doc[field["@id"]];
    return isTranslatable(field) ? pickValue(value, language, defaultLanguage) : value;
  };
  for (const field of fields) {
    if (renderKind(field) !== "Date") continue;
    const value = firstOf(picked(field));
    if (typeof value === "string" && value.trim() !== "") return localDate(value, locales);
  }
  for (const field of fields) {
    if (renderKind(field) !== "TextArea") continue;
    const value = picked(field);
    // An emptied text area stores "": it says nothing, so the next column may.
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  for (const field of fields) {
    if (renderKind(field) !== "RichText") continue;
    const value = picked(field);
    const text = typeof value === "string" ? richTextPlain(value) : "";
    if (text !== "") return text;
  }
  return undefined;
}

function optionText(option: unknown): string | undefined {
  if (typeof option === "string") return option;
  if (typeof option === "number" || typeof option === "boolean") return String(option);
  const value = (option as { "@value"?: unknown } | null)?.["@value"];
  return value === undefined || value === null ? undefined : String(value);
}

/**
 * The choices a Choice field offers on an item of `typeId`: the site's
 * builder's variants for that type, else the field's own options; undefined
 * when it has neither (the editor is then a free text input).
 */
export function choicesOf(field: Field, typeId: string, blockVariants: Record<string, readonly string[]> | undefined): string[] | undefined {
  const variants = blockVariants && Object.hasOwn(blockVariants, typeId) ? asList(blockVariants[typeId]) : [];
  const fromBuilder = variants.filter((v): v is string => typeof v === "string");
  if (fromBuilder.length > 0) return fromBuilder;
  const options = asList(field.options)
    .map(optionText)
    .filter((o): o is string => o !== undefined);
  return options.length > 0 ? options : undefined;
}
