// One item of the active site: its view, or its form in edit mode (also for
// an id that has no item yet).
import * as Switch from "@radix-ui/react-switch";
import { Trash2 } from "lucide-react";
import { useRef, useState, type ComponentType } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { isTranslatable, type Field } from "../../model";
import { markSaved, messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Dialog, DialogClose, usePlatformKind } from "../../ui";
import { FieldView } from "../fields";
import { deleteItem, setDraft } from "../items";
import { displayTitle } from "../titles";
import { pickValue, relationIds } from "../values";
import { Framing } from "./Framing";
import { ItemForm, type ItemFormHandle } from "./ItemForm";
import { LanguageSwitcher } from "./LanguageSwitcher";
import { DraftBadge } from "./TypeList";
import { labelOf, useFramedType, useSite } from "./useSite";

const FORM_ID = "item-form";

/** What view mode shows for a field: computed for reverse fields, picked in the language for translatable ones. */
function shownValue(field: Field, item: Doc, docs: Doc[], language: string, defaultLanguage: string): unknown {
  if (field.reverseOf) {
    const named = field.reverseOf;
    return docs.filter((d) => relationIds(d[named]).includes(String(item["@id"]))).map((d) => String(d["@id"]));
  }
  const value = item[field["@id"]];
  return isTranslatable(field) ? pickValue(value, language, defaultLanguage) : value;
}

/** The item's Preview button, which the build flow supplies. */
export type ItemPreviewButton = ComponentType<{ siteId: string; itemId: string }>;

export function ItemPage({ Preview }: { Preview?: ItemPreviewButton } = {}) {
  const { siteId = "", type: typeId = "", item: itemId = "" } = useParams();
  const [search] = useSearchParams();
  const navigate = useNavigate();
  const view = useSite(siteId);
  const framed = useFramedType(view.model, typeId);
  const desktop = usePlatformKind() === "desktop";
  const form = useRef<ItemFormHandle>(null);
  const [saving, setSaving] = useState(false);
  const [draftPending, setDraftPending] = useState<boolean>();
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const base = `/sites/${encodeURIComponent(siteId)}`;
  const listPath = `${base}/${encodeURIComponent(typeId)}`;
  const itemPath = `${listPath}/${encodeURIComponent(itemId)}`;
  const stored = view.docs?.find((d) => d["@id"] === itemId && d["@type"] !== "Config");
  const editing = search.has("edit") || !stored;

  const changeDraft = async (flag: boolean) => {
    setDraftPending(flag);
    await setDraft(siteId, itemId, flag);
    setDraftPending(undefined);
  };

  const remove = async () => {
    if (deleting) return;
    setDeleting(true);
    try {
      await deleteItem(siteId, itemId);
      markSaved(siteId);
      navigate(listPath);
    } catch (err) {
      showNotification("Couldn't delete the item", { description: messageOf(err), destructive: true });
    } finally {
      setDeleting(false);
      setConfirming(false);
    }
  };

  return (
    <section className="screen" aria-labelledby="item-title">
      <Framing framed={view.docs ? framed : { state: "loading" }}>
        {() => {
          if (framed.state !== "ready") return null;
          const { type, fields } = framed;
          const label = labelOf(type);
          const docs = view.docs ?? [];
          const title = editing ? `${stored ? "Edit" : "New"} ${label}` : displayTitle(stored, type, fields, view.language, view.defaultLanguage);
          return (
            <>
              {editing ? (
                <button
                  type="button"
                  className="back-link"
                  onClick={() => {
                    markSaved(siteId);
                    navigate(stored ? itemPath : listPath);
                  }}
                >
                  Cancel
                </button>
              ) : (
                <BackLink to={listPath}>{type.pluralLabel || type["@id"]}</BackLink>
              )}
              <header className="screen-header">
                <h1 id="item-title">{title}</h1>
                <div className="actions">
                  {!editing && stored?.draft === true && <DraftBadge />}
                  <LanguageSwitcher
                    siteId={siteId}
                    languages={view.languages}
                    language={view.language}
                    save={editing ? () => form.current?.save() ?? Promise.resolve(false) : undefined}
                  />
                  {!editing && desktop && Preview && <Preview siteId={siteId} itemId={itemId} />}
                  {/* One button for Edit and Save, so focus stays on it when the mode changes. */}
                  <Button
                    kind="primary"
                    type={editing ? "submit" : "button"}
                    form={editing ? FORM_ID : undefined}
                    busy={editing && saving}
                    busyText="Saving…"
                    onClick={editing ? undefined : () => navigate(`${itemPath}?edit`, { preventScrollReset: true })}
                  >
                    {editing ? "Save" : "Edit"}
                  </Button>
                </div>
              </header>
              {editing ? (
                <>
                  <ItemForm
                    key={`${itemId}:${stored ? "stored" : "new"}`}
                    handle={form}
                    siteId={siteId}
                    type={type}
                    fields={fields}
                    itemId={itemId}
                    stored={stored}
                    language={view.language}
                    defaultLanguage={view.defaultLanguage}
                    formId={FORM_ID}
                    onBusyChange={setSaving}
                    onSaved={() => navigate(itemPath, { replace: true, preventScrollReset: true })}
                  />
                  {stored && (
                    <div className="item-extras">
                      <div className="switch-row">
                        <Switch.Root
                          id="item-draft"
                          className="switch"
                          checked={draftPending ?? stored.draft === true}
                          onCheckedChange={(flag) => void changeDraft(flag)}
                        >
                          <Switch.Thumb className="switch-thumb" />
                        </Switch.Root>
                        <label htmlFor="item-draft">Draft — keep out of builds</label>
                      </div>
                      <div className="danger-row">
                        <Button kind="destructive" onClick={() => setConfirming(true)}>
                          <Trash2 size={16} aria-hidden="true" />
                          Delete {label}
                        </Button>
                      </div>
                      <Dialog open={confirming} onOpenChange={setConfirming} title="Delete" description="Delete this item? This can't be undone." warning>
                        <DialogClose asChild>
                          <Button>Cancel</Button>
                        </DialogClose>
                        <Button kind="destructive" busy={deleting} busyText="Deleting…" onClick={() => void remove()}>
                          Delete
                        </Button>
                      </Dialog>
                    </div>
                  )}
                </>
              ) : (
                <div className="item-view">
                  {fields.map((field) => (
                    <section key={field["@id"]} className="item-section" aria-label={field.label}>
                      <h2>{field.label}</h2>
                      <FieldView field={field} value={shownValue(field, stored!, docs, view.language, view.defaultLanguage)} />
                    </section>
                  ))}
                  <p className="item-id">
                    <code>{String(stored!["@id"])}</code>
                  </p>
                </div>
              )}
            </>
          );
        }}
      </Framing>
    </section>
  );
}
