import { useId, type ReactNode } from "react";

/** One field of the item form: its label, a note, the editor, and the error of the last save. */
export function FieldRow({
  name,
  label,
  note,
  error,
  children,
}: {
  name: string;
  label: string;
  note?: string;
  error?: string;
  children: (id: string, labelId: string) => ReactNode;
}) {
  const id = useId();
  const labelId = `${id}-label`;
  return (
    <div className="field" data-field={name} data-invalid={error ? true : undefined}>
      <label className="field-label" id={labelId} htmlFor={id}>
        {label}
      </label>
      {children(id, labelId)}
      {note && <p className="field-note">{note}</p>}
      {error && <p className="field-error">{error}</p>}
    </div>
  );
}
