// The form of one item: a row per field, saved as an update of the stored
// item or as a new one; required fields are checked before anything is written.
import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import type { Field, TypeNode } from "../../model";
import { markSaved, markUnsaved, messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { FormField } from "../fields";
import { createItem, updateItem } from "../items";
import { missingRequired } from "../values";
import { choicesOf, valuesFromForm } from "../form";
import { labelOf } from "./useSite";

export interface ItemFormHandle {
  /** Saves the form; true when it was written. */
  save(): Promise<boolean>;
}

export interface ItemFormProps {
  siteId: string;
  type: TypeNode;
  fields: Field[];
  itemId: string;
  stored: Doc | undefined;
  language: string;
  defaultLanguage: string;
  /** The builder's block variants by type id, when the site has any. */
  variants?: Record<string, readonly string[]>;
  formId: string;
  onSaved: (values: Record<string, unknown>) => void;
  onBusyChange?: (busy: boolean) => void;
  handle?: Ref<ItemFormHandle>;
}

export function ItemForm({ siteId, type, fields, itemId, stored, language, defaultLanguage, variants, formId, onSaved, onBusyChange, handle }: ItemFormProps) {
  const form = useRef<HTMLFormElement>(null);
  const running = useRef(false);
  const [flagged, setFlagged] = useState<ReadonlySet<string>>(new Set());
  const touched = () => markUnsaved(siteId);

  async function save(): Promise<boolean> {
    if (running.current || !form.current) return false;
    const values = valuesFromForm(new FormData(form.current), fields, stored, language, defaultLanguage);
    const missing = missingRequired(fields, { ...stored, ...values }, defaultLanguage);
    setFlagged(new Set(missing));
    if (missing.length > 0) {
      form.current.querySelector(`[data-field="${CSS.escape(missing[0])}"]`)?.scrollIntoView({ block: "center" });
      return false;
    }
    running.current = true;
    onBusyChange?.(true);
    try {
      if (stored) await updateItem(siteId, itemId, values);
      else await createItem(siteId, values);
      markSaved(siteId);
      onSaved(values);
      return true;
    } catch (err) {
      showNotification(`Couldn't save the ${labelOf(type).toLowerCase()}`, { description: messageOf(err), destructive: true });
      return false;
    } finally {
      running.current = false;
      onBusyChange?.(false);
    }
  }

  useImperativeHandle(handle, () => ({ save }));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s") {
        // With a sheet or dialog open, only a form inside the topmost one saves.
        const dialogs = document.querySelectorAll('[role="dialog"], [role="alertdialog"]');
        const top = dialogs[dialogs.length - 1];
        if (top && !top.contains(form.current)) return;
        e.preventDefault();
        form.current?.requestSubmit();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <form
      id={formId}
      ref={form}
      className="form"
      noValidate
      onInput={touched}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <input type="hidden" name="@type" value={type["@id"]} />
      <input type="hidden" name="@id" value={itemId} />
      {fields
        .filter((f) => !f.reverseOf)
        .map((field) => (
          // A new key per language rebuilds the editor from that language's value.
          <FormField
            key={`${field["@id"]}:${language}`}
            field={field}
            stored={stored?.[field["@id"]]}
            language={language}
            defaultLanguage={defaultLanguage}
            error={flagged.has(field["@id"]) ? "Required" : undefined}
            choices={choicesOf(field, type["@id"], variants)}
            touched={touched}
          />
        ))}
    </form>
  );
}
