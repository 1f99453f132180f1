// Relations and rich text keep their stored value until their own editors
// arrive: the form submits it unchanged and shows what it holds.
import { relationIds } from "../values";
import { sanitizedHtml } from "./safeHtml";
import type { EditorProps } from "./types";

export function RelationFallback({ id, field, value }: EditorProps) {
  const ids = relationIds(value);
  return (
    <div id={id} className="fallback" role="group" aria-label={field.label} tabIndex={-1}>
      {ids.length === 0 ? <span className="muted">—</span> : ids.map((v) => <code key={v}>{v}</code>)}
      {(ids.length === 0 ? [""] : ids).map((v, i) => (
        <input key={i} type="hidden" name={field["@id"]} value={v} />
      ))}
    </div>
  );
}

export function RichTextFallback({ id, field, value }: EditorProps) {
  const html = typeof value === "string" ? value : "";
  return (
    <div id={id} className="fallback" role="group" aria-label={field.label} tabIndex={-1}>
      {html === "" ? <span className="muted">—</span> : <div className="prose" dangerouslySetInnerHTML={{ __html: sanitizedHtml(html) }} />}
      <input type="hidden" name={field["@id"]} value={html} />
    </div>
  );
}
