// Stand-ins for the form and rich-text helpers (web/content/form.ts and
// web/content/richText.ts) until those land; the screens call only these names.
import { renderKind, type Field } from "../../model";
import { formValueToStored, pickValue, relationIds, type FormInput } from "../values";

/** A stored date (or date and time) as a local date; the raw text when it is not a date. */
export function localDate(value: unknown): string {
  if (typeof value !== "string") return String(value);
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  // A bare date is a calendar day, not midnight UTC, so it never shifts a day.
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleDateString();
}

/** The ids a rich text refers to, distinct and in order of first appearance. */
export function richTextRefsStandIn(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const ids = [...doc.querySelectorAll("a[data-ref]")].map((a) => a.getAttribute("data-ref") ?? "");
  return [...new Set(ids.filter((id) => id !== ""))];
}

const BLOCK_END = /<\/(p|h[1-6]|li|blockquote)\s*>/gi;
const ENTITIES: Record<string, string> = { "&amp;": "&", "&quot;": '"', "&#39;": "'", "&lt;": "<", "&gt;": ">" };

/** A rich text as one line of text. */
export function richTextPlainTextStandIn(html: string): string {
  return html
    .replace(BLOCK_END, " ")
    .replace(/<[^>]*>/g, "")
    .replace(/&(amp|quot|#39|lt|gt);/g, (e) => ENTITIES[e])
    .replace(/\s+/g, " ")
    .trim();
}

const hasValue = (v: unknown) => v !== undefined && v !== null && v !== "" && !(Array.isArray(v) && v.length === 0);

/** The line under an item's title in its type's list. */
export function typeListSubtitleStandIn(doc: Record<string, unknown>, fields: Field[], language: string, defaultLanguage: string): string | undefined {
  const date = fields.find((f) => renderKind(f) === "Date" && hasValue(doc[f["@id"]]));
  if (date) return localDate(doc[date["@id"]]);
  for (const f of fields) {
    if (renderKind(f) !== "TextArea") continue;
    const picked = pickValue(doc[f["@id"]], language, defaultLanguage);
    if (typeof picked === "string") return picked;
  }
  const rich = fields.find((f) => renderKind(f) === "RichText" && hasValue(doc[f["@id"]]));
  if (rich && typeof doc[rich["@id"]] === "string") return richTextPlainTextStandIn(doc[rich["@id"]] as string);
  return undefined;
}

/** The choices of a Choice field: the builder's variants for the type, else its options, else none. */
export function choicesOfStandIn(field: Field, variants: readonly string[] | undefined): string[] | undefined {
  if (variants && variants.length > 0) return [...variants];
  if (Array.isArray(field.options) && field.options.length > 0) return field.options.map(String);
  return undefined;
}

/**
 * The values a submitted item form stores: every field that submitted
 * something, converted in the editing language, with `@type`/`@id` as given;
 * rich text lifts the items it refers to into its `liftsRefsTo` field.
 */
export function valuesFromFormStandIn(
  data: FormData,
  fields: Field[],
  stored: Record<string, unknown> | undefined,
  language: string,
  defaultLanguage: string,
): Record<string, unknown> {
  const values: Record<string, unknown> = {};
  const names = new Set([...data.keys()]);
  for (const name of ["@type", "@id"]) if (names.has(name)) values[name] = String(data.get(name));
  for (const field of fields) {
    const name = field["@id"];
    if (!names.has(name) || field.reverseOf) continue;
    const all = data.getAll(name).map(String);
    const input: FormInput = field.multiple ? all : all[0];
    values[name] = formValueToStored(stored?.[name], field, input, language, defaultLanguage);
  }
  for (const field of fields) {
    if (renderKind(field) !== "RichText" || !field.liftsRefsTo || typeof values[field["@id"]] !== "string") continue;
    const target = field.liftsRefsTo;
    const current = relationIds(target in values ? values[target] : stored?.[target]);
    const lifted = [...current, ...richTextRefsStandIn(values[field["@id"]] as string).filter((id) => !current.includes(id))];
    values[target] = lifted;
  }
  return values;
}
