// How a value reads in view mode, by the field's render kind.
import { renderKind, type Field } from "../../model";
import { RelationView } from "../editors/Relation";
import { RichTextView } from "../editors/RichText";
import { localDate } from "../form";
import { isEmptyValue } from "../values";
import { markdownHtml } from "./safeHtml";
import { textOf } from "./TextEditors";

const list = (value: unknown) => (Array.isArray(value) ? value : [value]).filter((v) => !isEmptyValue(v)).map(textOf);

/** What a field without a known render kind shows: its value as text. */
export const plainText = (value: unknown) => list(value).join(", ");

export function FieldView({ field, value }: { field: Field; value: unknown }) {
  const kind = renderKind(field);
  if (kind === "Relation" || field.reverseOf) return <RelationView field={field} value={value} />;
  if (isEmptyValue(value)) return <p className="muted">—</p>;
  switch (kind) {
    case "Markdown":
      return <div className="prose" dangerouslySetInnerHTML={{ __html: markdownHtml(textOf(value)) }} />;
    case "RichText":
      return <RichTextView html={textOf(value)} />;
    case "Date":
      return <p>{typeof value === "string" ? localDate(value) : textOf(value)}</p>;
    case "Boolean":
      return <p>{value === true || value === "true" ? "Yes" : "No"}</p>;
    case "Url": {
      const urls = list(value);
      if (urls.length === 0) return <p className="muted">—</p>;
      return (
        <ul className="id-list">
          {urls.map((u, i) => (
            <li key={i}>
              {/^https?:\/\//i.test(u) ? (
                <a href={u} target="_blank" rel="noreferrer noopener">
                  {u}
                </a>
              ) : (
                u
              )}
            </li>
          ))}
        </ul>
      );
    }
    default: {
      const text = plainText(value);
      return text === "" ? <p className="muted">—</p> : <p className="text-value">{text}</p>;
    }
  }
}
