import type { Field } from "../../model";

/** What every editor is given: the control's id and label, the value it starts from, and whom to tell of input. */
export interface EditorProps {
  id: string;
  labelId: string;
  field: Field;
  /** The value being edited (in the editing language for translatable fields). */
  value: unknown;
  placeholder?: string;
  /** Choices of a Choice field, when it has any. */
  choices?: string[];
  /** Called on input that the form's own input event does not see (switches, pickers, toolbars). */
  touched: () => void;
}
