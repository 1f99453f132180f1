// The title an item is listed under: its first line of text, without Markdown
// marks, from the fields that usually name it or else from its first text field.

import { renderKind, type Field } from "../model";
import { pickValue } from "./values";

const MAX_LENGTH = 80;
const NAMING_FIELDS = ["title", "name", "label", "alt"] as const;

// Renders whose values never make a title (a slug only when nothing else does).
const NOT_TEXT = new Set(["Relation", "Date", "Boolean", "Tag", "Select", "Picker", "picker", "RichText"]);

// One leading block or list marker followed by a space.
const MARKER = /^(?:#{1,6}|>|-|\*|\+|\d+\.)(?= )/;

/** The text a value shows in one language: its first line, without Markdown marks; undefined for none. */
export function textOfValue(value: unknown, language: string, defaultLanguage: string): string | undefined {
  let picked = pickValue(value, language, defaultLanguage);
  if (Array.isArray(picked)) picked = picked[0];
  if (typeof picked === "object" && picked !== null) picked = (picked as Record<string, unknown>)["@value"];
  if (typeof picked !== "string") return undefined;
  const line = picked.split(/\r?\n/).find((l) => /\S/.test(l));
  if (line === undefined) return undefined;
  const text = line
    .replace(/^\s+/, "")
    .replace(MARKER, "")
    .replace(/[*_`]/g, "")
    .trim();
  return text === "" ? undefined : text;
}

function isTextField(field: Field, slugs: boolean): boolean {
  if (field.render === "Slug") return slugs;
  if (typeof field.render === "string" && NOT_TEXT.has(field.render)) return false;
  // A field without render whose range makes it a date or a switch is no text either.
  const kind = renderKind(field);
  return kind === undefined || !NOT_TEXT.has(kind);
}

function cut(text: string): string {
  const chars = Array.from(text);
  return chars.length > MAX_LENGTH ? `${chars.slice(0, MAX_LENGTH - 1).join("")}…` : text;
}

/** An item's title in the editing language, or undefined when none of its fields gives one. */
export function itemTitle(doc: Record<string, unknown>, typeFields: Field[], language: string, defaultLanguage: string): string | undefined {
  const textOf = (id: string) => textOfValue(doc[id], language, defaultLanguage);
  const first = (ids: Iterable<string>) => {
    for (const id of ids) {
      const text = textOf(id);
      if (text !== undefined) return text;
    }
    return undefined;
  };
  const ids = (slugs: boolean) => typeFields.filter((f) => isTextField(f, slugs)).map((f) => f["@id"]);
  const title = first(NAMING_FIELDS) ?? first(ids(false)) ?? first(ids(true));
  return title === undefined ? undefined : cut(title);
}

/** What a list or heading shows for an item: its title, else "Untitled" and its type. */
export function displayTitle(
  doc: Record<string, unknown> | undefined,
  type: { "@id": string; label?: string } | undefined,
  typeFields: Field[],
  language: string,
  defaultLanguage: string,
): string {
  if (!doc) return "Missing item";
  const title = itemTitle(doc, typeFields, language, defaultLanguage);
  if (title !== undefined) return title;
  const docType = typeof doc["@type"] === "string" ? doc["@type"] : undefined;
  return `Untitled ${type?.label || type?.["@id"] || docType || "item"}`;
}
