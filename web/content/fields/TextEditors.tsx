// The editors that are plain form controls: text, text areas, slugs, numbers,
// choices and lists of tags or addresses.
import { useState } from "react";
import { refId } from "../../model";
import type { EditorProps } from "./types";

const NO_CORRECTION = { autoCapitalize: "off", autoCorrect: "off", spellCheck: false } as const;

export const textOf = (value: unknown) => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));

export function TextEditor({ id, field, value, placeholder }: EditorProps) {
  return <input id={id} className="input" name={field["@id"]} defaultValue={textOf(value)} placeholder={placeholder} />;
}

export function TextAreaEditor({ id, field, value, placeholder }: EditorProps) {
  return <textarea id={id} className="input" rows={6} name={field["@id"]} defaultValue={textOf(value)} placeholder={placeholder} />;
}

export function SlugEditor({ id, field, value, placeholder }: EditorProps) {
  const hint = `${id}-hint`;
  return (
    <>
      <input id={id} className="input mono" name={field["@id"]} defaultValue={textOf(value)} placeholder={placeholder} aria-describedby={hint} {...NO_CORRECTION} />
      <p id={hint} className="field-note">
        A short label for builders: lowercase, digits and hyphens.
      </p>
    </>
  );
}

export function NumberEditor({ id, field, value, placeholder }: EditorProps) {
  const integer = refId(field.range) === "xsd:integer";
  return (
    <input
      id={id}
      className="input"
      type="number"
      name={field["@id"]}
      step={integer ? 1 : "any"}
      inputMode={integer ? "numeric" : "decimal"}
      defaultValue={typeof value === "number" || typeof value === "string" ? value : ""}
      placeholder={placeholder}
    />
  );
}

export function ChoiceEditor({ id, field, value, placeholder, choices }: EditorProps) {
  const current = textOf(value);
  if (!choices) return <input id={id} className="input" name={field["@id"]} defaultValue={current} placeholder={placeholder} {...NO_CORRECTION} />;
  // A stored value the choices no longer hold stays selectable rather than being lost.
  const all = current !== "" && !choices.includes(current) ? [...choices, current] : choices;
  return (
    <select id={id} className="input" name={field["@id"]} defaultValue={current}>
      <option value="">—</option>
      {all.map((c) => (
        <option key={c} value={c}>
          {c}
        </option>
      ))}
    </select>
  );
}

export function UrlEditor({ id, field, value, placeholder }: EditorProps) {
  return <input id={id} className="input" type="url" name={field["@id"]} defaultValue={textOf(value)} placeholder={placeholder || "https://…"} />;
}

/** One input per value plus one empty input for a new value (tags, addresses). */
export function ListEditor({ id, field, value, placeholder, url = false }: EditorProps & { url?: boolean }) {
  const start = (Array.isArray(value) ? value : value === undefined || value === null || value === "" ? [] : [value]).map(textOf);
  const [values, setValues] = useState<string[]>([...start, ""]);
  const name = field["@id"];
  return (
    <div className="input-list">
      {values.map((v, i) => (
        <input
          key={i}
          id={i === 0 ? id : undefined}
          aria-label={i === 0 ? undefined : `${field.label} ${i + 1}`}
          className="input"
          type={url ? "url" : "text"}
          name={name}
          value={v}
          placeholder={i === values.length - 1 ? (i === 0 ? placeholder : undefined) || (url ? "https://…" : undefined) : undefined}
          onChange={(e) => {
            const next = values.map((old, j) => (j === i ? e.target.value : old));
            // Typing into the last input opens the next empty one.
            if (i === values.length - 1 && e.target.value !== "") next.push("");
            setValues(next);
          }}
        />
      ))}
    </div>
  );
}
