// The editor and the view of every field kind.
import { renderKind, type RenderKind } from "../../model";
import type { ComponentType } from "react";
import { BooleanEditor } from "./BooleanEditor";
import { DateEditor } from "./DateEditor";
import { RelationEditor } from "../editors/Relation";
import { RichTextEditor } from "../editors/RichText";
import { MarkdownEditor } from "./MarkdownEditor";
import { ChoiceEditor, ListEditor, NumberEditor, SlugEditor, TextAreaEditor, TextEditor, UrlEditor } from "./TextEditors";
import type { EditorProps } from "./types";

export { FieldRow } from "./FieldRow";
export { FormField } from "./FormField";
export { FieldView, plainText } from "./FieldView";
export { markdownHtml, sanitizedHtml } from "./safeHtml";
export type { EditorProps } from "./types";

const UrlList = (props: EditorProps) => <ListEditor {...props} url />;

const EDITORS: Record<RenderKind, ComponentType<EditorProps>> = {
  String: TextEditor,
  Text: TextEditor,
  TextArea: TextAreaEditor,
  Slug: SlugEditor,
  Number: NumberEditor,
  Choice: ChoiceEditor,
  Date: DateEditor,
  Markdown: MarkdownEditor,
  Boolean: BooleanEditor,
  Tag: ListEditor,
  Url: UrlEditor,
  Relation: RelationEditor,
  RichText: RichTextEditor,
};

/** The editor of a field, or none for a render this version doesn't know. */
export function editorOf(field: EditorProps["field"]): ComponentType<EditorProps> | undefined {
  const kind = renderKind(field);
  if (kind === undefined) return undefined;
  if (kind === "Url" && field.multiple) return UrlList;
  if (kind === "Tag" || kind === "String" || kind === "Text") return field.multiple ? ListEditor : TextEditor;
  return EDITORS[kind];
}
