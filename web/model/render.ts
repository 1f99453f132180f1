// How a field is edited, and whether its values are kept per language.

import { refId } from "./nodes";

export const RENDER_KINDS = [
  "String",
  "Text",
  "TextArea",
  "Slug",
  "Number",
  "Choice",
  "Date",
  "Markdown",
  "Boolean",
  "Tag",
  "Url",
  "Relation",
  "RichText",
] as const;

export type RenderKind = (typeof RENDER_KINDS)[number];

const KINDS: ReadonlySet<string> = new Set(RENDER_KINDS);

/** The renders this version of the application can edit: the kinds plus the `Picker` alias. */
export const KNOWN_RENDERS: ReadonlySet<string> = new Set([...RENDER_KINDS, "Picker"]);

const TRANSLATABLE_KINDS: ReadonlySet<RenderKind> = new Set(["String", "Text", "TextArea", "Markdown", "Tag"]);

/** What renderKind and isTranslatable read of a field. */
export interface RenderedField {
  render?: unknown;
  range?: unknown;
  translatable?: unknown;
}

function kindForRange(range: unknown): RenderKind {
  switch (refId(range)) {
    case "xsd:dateTime":
    case "xsd:date":
      return "Date";
    case "xsd:boolean":
      return "Boolean";
    case "xsd:decimal":
    case "xsd:integer":
      return "Number";
    default:
      return "String";
  }
}

/**
 * The editor kind of a field, or undefined for a render this version does not
 * know (such fields are shown read-only).
 */
export function renderKind(field: RenderedField): RenderKind | undefined {
  const render = refId(field.render);
  if (field.render === undefined || field.render === null) return kindForRange(field.range);
  if (render === "Picker") return "String";
  return render !== undefined && KINDS.has(render) ? (render as RenderKind) : undefined;
}

/** Whether a model version that uses these renders can be edited here. */
export function allRendersKnown(renders: readonly unknown[]): boolean {
  return renders.every((r) => typeof r === "string" && KNOWN_RENDERS.has(r));
}

export function isTranslatable(field: RenderedField): boolean {
  if (field.translatable === false) return false;
  if (refId(field.range) !== "xsd:string") return false;
  const kind = renderKind(field);
  return kind !== undefined && TRANSLATABLE_KINDS.has(kind);
}
