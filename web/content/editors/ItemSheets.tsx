// Item sheets: a side sheet holding the item form of a new or an existing
// item, opened by relation and rich text editors; sheets stack.
import * as Dialog from "@radix-ui/react-dialog";
import { useCallback, useState, type ReactNode } from "react";
import { Link, useParams } from "react-router";
import { Button } from "../../ui";
import { newItemId } from "../ids";
import { Framing } from "../screens/Framing";
import { ItemForm } from "../screens/ItemForm";
import { labelOf, useFramedType, useSite } from "../screens/useSite";
import { ItemSheetContext, type SheetRequest } from "./sheets";

interface OpenSheet {
  key: number;
  typeId: string;
  itemId: string;
  isNew: boolean;
  done: (id: string | undefined) => void;
}

function ItemSheet({ sheet, onClose }: { sheet: OpenSheet; onClose: (id: string | undefined) => void }) {
  const { siteId = "" } = useParams();
  const view = useSite(siteId);
  const framed = useFramedType(view.model, sheet.typeId);
  const [busy, setBusy] = useState(false);
  const stored = sheet.isNew ? undefined : view.docs?.find((d) => d["@id"] === sheet.itemId);
  const label = framed.state === "ready" ? labelOf(framed.type) : sheet.typeId;
  const formId = `sheet-${sheet.key}`;
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose(undefined)}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="sheet sheet-end item-sheet"
          aria-describedby={undefined}
          // The sheet is rendered inside the editor's form in React's tree: its own
          // submits and keys stop here.
          onSubmit={(e) => e.stopPropagation()}
        >
          <header className="sheet-header">
            <Dialog.Title className="sheet-title">{sheet.isNew ? `New ${label}` : `Edit ${label}`}</Dialog.Title>
            <div className="actions">
              <Button kind="secondary" disabled={busy} onClick={() => onClose(undefined)}>
                Cancel
              </Button>
              <Button kind="primary" type="submit" form={formId} busy={busy} busyText="Saving…">
                Save
              </Button>
            </div>
          </header>
          <div className="sheet-body">
            <Framing framed={framed}>
              {() =>
                framed.state === "ready" && (
                  <ItemForm
                    siteId={siteId}
                    type={framed.type}
                    fields={framed.fields}
                    itemId={sheet.itemId}
                    stored={stored}
                    language={view.language}
                    defaultLanguage={view.defaultLanguage}
                    formId={formId}
                    onBusyChange={setBusy}
                    onSaved={() => onClose(sheet.itemId)}
                  />
                )
              }
            </Framing>
            {!sheet.isNew && (
              <p className="sheet-open">
                <Link
                  to={`/sites/${encodeURIComponent(siteId)}/${encodeURIComponent(sheet.typeId)}/${encodeURIComponent(sheet.itemId)}`}
                  onClick={() => onClose(undefined)}
                >
                  Open {label}
                </Link>
              </p>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

let nextKey = 1;

/** Gives the editors below it a way to open item sheets. */
export function ItemSheets({ children }: { children: ReactNode }) {
  const [sheets, setSheets] = useState<OpenSheet[]>([]);
  const open = useCallback(
    (request: SheetRequest) =>
      new Promise<string | undefined>((done) => {
        const sheet = { key: nextKey++, typeId: request.typeId, itemId: request.itemId ?? newItemId(), isNew: !request.itemId, done };
        setSheets((list) => [...list, sheet]);
      }),
    [],
  );
  const close = (sheet: OpenSheet, id: string | undefined) => {
    setSheets((list) => list.filter((s) => s !== sheet));
    sheet.done(id);
  };
  return (
    <ItemSheetContext.Provider value={open}>
      {children}
      {sheets.map((sheet) => (
        <ItemSheet key={sheet.key} sheet={sheet} onClose={(id) => close(sheet, id)} />
      ))}
    </ItemSheetContext.Provider>
  );
}
