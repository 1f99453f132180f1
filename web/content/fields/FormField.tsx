// One field of a form in the editing language: its row and editor, or its
// value read-only when this version has no editor for its render.
import { isTranslatable, type Field } from "../../model";
import { exactValue, isEmptyValue, pickValue } from "../values";
import { languageName } from "../screens/useSite";
import { FieldRow } from "./FieldRow";
import { plainText } from "./FieldView";
import { editorOf } from "./index";

export function FormField({
  field,
  stored,
  language,
  defaultLanguage,
  error,
  choices,
  touched,
}: {
  field: Field;
  /** The value as stored (all languages). */
  stored: unknown;
  language: string;
  defaultLanguage: string;
  error?: string;
  choices?: string[];
  touched: () => void;
}) {
  const Editor = editorOf(field);
  if (!Editor) {
    return (
      <FieldRow name={field["@id"]} label={field.label} error={error}>
        {(id) => (
          <p id={id} className="text-value">
            {plainText(stored) || "—"} <span className="field-note">Update Driftmark to edit this</span>
          </p>
        )}
      </FieldRow>
    );
  }
  let editing = stored;
  let placeholder = field.placeholder;
  let note: string | undefined;
  if (isTranslatable(field)) {
    editing = exactValue(stored, language, defaultLanguage);
    const fallback = pickValue(stored, defaultLanguage, defaultLanguage);
    if (language !== defaultLanguage && isEmptyValue(editing) && !isEmptyValue(fallback)) {
      placeholder = plainText(fallback);
      note = `Not translated — showing the ${languageName(defaultLanguage)} value as a placeholder`;
    }
  }
  return (
    <FieldRow name={field["@id"]} label={field.label} note={note} error={error}>
      {(id, labelId) => (
        <Editor id={id} labelId={labelId} field={field} value={editing} placeholder={placeholder} choices={choices} touched={touched} />
      )}
    </FieldRow>
  );
}
