// Relations: the chosen items (or types) as chips in order, a picker to add,
// search and reorder them, and new items made in a sheet.
import * as Dialog from "@radix-ui/react-dialog";
import { ArrowDown, ArrowUp, X } from "lucide-react";
import { useState, type DragEvent } from "react";
import { isTypeRange, type Field } from "../../model";
import { asList } from "../../lib";
import { useAuthState } from "../../pod";
import { useStorageState } from "../../storage";
import type { EditorProps } from "../fields";
import { relationIds } from "../values";
import { CreateEntries } from "./CreateEntries";
import { useSiteItems } from "./itemTitles";
import { useItemSheet } from "./sheets";
import { UploadEntries } from "./UploadEntries";

interface Candidate {
  id: string;
  title: string;
  /** The type's label, shown as a badge; none for a type range. */
  badge?: string;
  /** Whether it is an item that a sheet can open. */
  item: boolean;
}

function rangeTypes(field: Field): string[] {
  return asList(field.range).filter((r): r is string => typeof r === "string");
}

/** What a relation field can point at, and how each chosen id reads. */
function useCandidates(field: Field) {
  const { types, entries: items, listed } = useSiteItems();
  const typeRange = isTypeRange(field);
  const range = rangeTypes(field);
  const entries = typeRange ? [] : items;
  const candidates: Candidate[] = typeRange
    ? listed.map((t) => ({ id: t.id, title: t.label, item: false }))
    : entries.filter((e) => range.includes(e.typeId)).map((e) => ({ id: e.id, title: e.title, badge: e.typeLabel, item: true }));
  const known = new Map<string, Candidate>(candidates.map((c) => [c.id, c]));
  // A chosen id may name an item of another type now: it still reads as that item.
  for (const e of entries) if (!known.has(e.id)) known.set(e.id, { id: e.id, title: e.title, badge: e.typeLabel, item: true });
  const describe = (id: string): Candidate => known.get(id) ?? { id, title: typeRange ? id : "Missing item", item: false };
  const creatable = typeRange ? [] : range.map((id) => ({ id, label: (types.get(id)?.type.label as string | undefined) || id }));
  const typeOfItem = (id: string) => entries.find((e) => e.id === id)?.typeId;
  const imageRange = !typeRange && range.includes("Image");
  return { candidates, describe, creatable, typeRange, typeOfItem, imageRange };
}

function move<T>(list: T[], from: number, to: number): T[] {
  const next = [...list];
  const [it] = next.splice(from, 1);
  next.splice(to, 0, it);
  return next;
}

function Picker({
  field,
  open,
  selected,
  candidates,
  creatable,
  describe,
  uploadSite,
  onChange,
  onCreate,
  onUploaded,
  onClose,
}: {
  field: Field;
  open: boolean;
  selected: string[];
  candidates: Candidate[];
  creatable: { id: string; label: string }[];
  describe: (id: string) => Candidate;
  /** The site uploads go to, when "Upload" is offered. */
  uploadSite?: string;
  onChange: (ids: string[]) => void;
  onCreate: (typeId: string) => void;
  onUploaded: (itemId: string) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  const multiple = !!field.multiple;
  const q = query.trim().toLowerCase();
  const open_ = candidates.filter((c) => !selected.includes(c.id) && c.title.toLowerCase().includes(q));
  const choose = (id: string) => {
    if (multiple) onChange([...selected, id]);
    else {
      onChange([id]);
      onClose();
    }
  };
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="picker" aria-describedby={undefined} onCloseAutoFocus={() => setQuery("")}>
          <Dialog.Title className="picker-title">{field.label}</Dialog.Title>
          {selected.length > 0 && (
            <section className="picker-section" aria-label="Selected">
              <h3 className="picker-heading">{multiple ? `Selected · ${selected.length}` : "Selected"}</h3>
              {selected.map((id, i) => {
                const c = describe(id);
                return (
                  <div key={id} className="picker-row selected">
                    <span className="row-title">{c.title}</span>
                    {c.badge && <span className="badge">{c.badge}</span>}
                    {multiple && (
                      <>
                        <button type="button" className="icon-button" aria-label={`Move ${c.title} up`} title="Move up" disabled={i === 0} onClick={() => onChange(move(selected, i, i - 1))}>
                          <ArrowUp size={16} aria-hidden="true" />
                        </button>
                        <button
                          type="button"
                          className="icon-button"
                          aria-label={`Move ${c.title} down`}
                          title="Move down"
                          disabled={i === selected.length - 1}
                          onClick={() => onChange(move(selected, i, i + 1))}
                        >
                          <ArrowDown size={16} aria-hidden="true" />
                        </button>
                      </>
                    )}
                    <button type="button" className="icon-button" aria-label={`Remove ${c.title}`} title="Remove" onClick={() => onChange(selected.filter((s) => s !== id))}>
                      <X size={16} aria-hidden="true" />
                    </button>
                  </div>
                );
              })}
            </section>
          )}
          <input
            className="input"
            type="search"
            aria-label={`Search ${field.label}…`}
            placeholder={`Search ${field.label}…`}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <section className="picker-section" aria-label="Matches">
            <h3 className="picker-heading">{open_.length === 0 ? "No matches" : open_.length === 1 ? "1 match" : `${open_.length} matches`}</h3>
            {open_.map((c) => (
              <button key={c.id} type="button" className="picker-row" onClick={() => choose(c.id)}>
                <span className="row-title">{c.title}</span>
                {c.badge && <span className="badge">{c.badge}</span>}
              </button>
            ))}
          </section>
          <CreateEntries types={creatable} onCreate={onCreate} />
          {uploadSite !== undefined && <UploadEntries siteId={uploadSite} onUploaded={onUploaded} />}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function RelationEditor({ id, labelId, field, value, touched }: EditorProps) {
  const [selected, setSelected] = useState<string[]>(() => relationIds(value));
  const [open, setOpen] = useState(false);
  const [dragged, setDragged] = useState<number>();
  const { candidates, describe, creatable, typeRange, typeOfItem, imageRange } = useCandidates(field);
  const openSheet = useItemSheet();
  const activeId = useStorageState().activeSite?.id;
  const signedIn = useAuthState().session !== null;
  const uploadSite = imageRange && signedIn ? activeId : undefined;

  const change = (ids: string[]) => {
    setSelected(field.multiple ? ids : ids.slice(-1));
    touched();
  };
  async function create(typeId: string) {
    if (!field.multiple) setOpen(false);
    const saved = await openSheet({ typeId });
    if (saved) change(field.multiple ? [...selected.filter((s) => s !== saved), saved] : [saved]);
  }
  // The upload may end after other changes: it adds to the selection as it is then.
  const uploaded = (itemId: string) => {
    if (!field.multiple) setOpen(false);
    setSelected((now) => (field.multiple ? [...now.filter((s) => s !== itemId), itemId] : [itemId]));
    touched();
  };
  const drop = (e: DragEvent, to: number) => {
    e.preventDefault();
    if (dragged !== undefined && dragged !== to) change(move(selected, dragged, to));
    setDragged(undefined);
  };

  const label = field.label;
  const noTypes = typeRange && candidates.length === 0;
  return (
    <div id={id} className="relation" role="group" aria-labelledby={labelId}>
      {selected.length > 0 && (
        <ul className="chips">
          {selected.map((sid, i) => {
            const c = describe(sid);
            const typeId = typeOfItem(sid);
            return (
              <li
                key={sid}
                className={`chip${dragged === i ? " dragging" : ""}`}
                draggable
                onDragStart={(e) => {
                  setDragged(i);
                  e.dataTransfer.effectAllowed = "move";
                  e.dataTransfer.setData("text/plain", sid);
                }}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => drop(e, i)}
                onDragEnd={() => setDragged(undefined)}
              >
                {c.badge && <span className="badge">{c.badge}</span>}
                {c.item && typeId ? (
                  <button type="button" className="chip-open" onClick={() => void openSheet({ typeId, itemId: sid })}>
                    {c.title}
                  </button>
                ) : (
                  <span className="chip-text">{c.title}</span>
                )}
                <button type="button" className="icon-button" aria-label={`Remove ${c.title}`} title="Remove" onClick={() => change(selected.filter((s) => s !== sid))}>
                  <X size={14} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {noTypes ? (
        <p className="muted">No types to collect.</p>
      ) : (
        <button type="button" className="button secondary" onClick={() => setOpen(true)}>
          {!field.multiple && selected.length > 0 ? `Change ${label}…` : `Add ${label}…`}
        </button>
      )}
      {(selected.length > 0 ? selected : [""]).map((sid, i) => (
        <input key={i} type="hidden" name={field["@id"]} value={sid} />
      ))}
      <Picker
        field={field}
        open={open}
        selected={selected}
        candidates={candidates}
        creatable={creatable}
        describe={describe}
        uploadSite={uploadSite}
        onChange={change}
        onCreate={(typeId) => void create(typeId)}
        onUploaded={uploaded}
        onClose={() => setOpen(false)}
      />
    </div>
  );
}

/** The related items (or types), one row each; an existing item opens in a sheet. */
export function RelationView({ field, value }: { field: Field; value: unknown }) {
  const ids = relationIds(value);
  const { describe, typeOfItem } = useCandidates(field);
  const openSheet = useItemSheet();
  if (ids.length === 0) return <p>—</p>;
  return (
    <ul className="relation-view">
      {ids.map((rid) => {
        const c = describe(rid);
        const typeId = typeOfItem(rid);
        return (
          <li key={rid}>
            {c.item && typeId ? (
              <button type="button" className="link-button" onClick={() => void openSheet({ typeId, itemId: rid })}>
                {c.title}
              </button>
            ) : (
              <span>{c.title}</span>
            )}
            {c.badge && <span className="badge">{c.badge}</span>}
          </li>
        );
      })}
    </ul>
  );
}
