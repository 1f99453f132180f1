// Importing a JSON-LD file into the site: choose a file, see the plan, merge it.
import * as Dialog from "@radix-ui/react-dialog";
import { useRef, useState, type ChangeEvent } from "react";
import { fallbackContext, generateContext, graphNodes, hasType, type ModelDoc } from "../../model";
import { showNotification } from "../../storage";
import type { Doc } from "../../store";
import { Button } from "../../ui";
import { importCount, importedText, importModel, importRows, parseImport, planImport, runImport, type ImportPlan } from "../import";

const ACCEPT = ".json,.jsonld,application/json,application/ld+json";

function siteContext(model: ModelDoc | undefined, modelId: string | undefined) {
  const graph = model?.["@graph"];
  return Array.isArray(graph) && modelId ? generateContext(graph, modelId) : fallbackContext(modelId);
}

export interface ImportTarget {
  siteId: string;
  modelId: string | undefined;
  model: ModelDoc | undefined;
  docs: readonly Doc[];
  language: string;
  defaultLanguage: string;
}

export function ImportDialog({ open, onOpenChange, target }: { open: boolean; onOpenChange: (open: boolean) => void; target: ImportTarget }) {
  const picker = useRef<HTMLInputElement>(null);
  const [fileName, setFileName] = useState<string>();
  const [error, setError] = useState<string>();
  const [plan, setPlan] = useState<ImportPlan>();
  const [busy, setBusy] = useState(false);

  const clear = () => {
    setFileName(undefined);
    setError(undefined);
    setPlan(undefined);
    if (picker.current) picker.current.value = "";
  };

  async function chosen(e: ChangeEvent<HTMLInputElement>) {
    const file = e.target.files?.[0];
    if (!file) return;
    setFileName(file.name);
    setPlan(undefined);
    setError(undefined);
    const parsed = parseImport(await file.text());
    if ("error" in parsed) return setError(parsed.error);
    const typeIds = graphNodes(target.model).flatMap((n) => (hasType(n, "Type") && typeof n["@id"] === "string" ? [n["@id"]] : []));
    const planned = await planImport(parsed.graph, {
      siteId: target.siteId,
      context: siteContext(target.model, target.modelId),
      typeIds,
      docs: target.docs,
    });
    if ("error" in planned) return setError(planned.error);
    setPlan(planned);
  }

  async function run() {
    if (!plan || busy) return;
    setBusy(true);
    const result = await runImport(target.siteId, plan);
    setBusy(false);
    if ("error" in result) return setError(result.error);
    const { title, description } = importedText(result);
    showNotification(title, description === undefined ? {} : { description });
    clear();
    onOpenChange(false);
  }

  const n = plan ? importCount(plan) : 0;
  const rows = plan ? importRows(plan, { model: importModel(target.model), language: target.language, defaultLanguage: target.defaultLanguage }) : undefined;
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !busy && onOpenChange(o)}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog import-dialog" aria-describedby={undefined} onOpenAutoFocus={(e) => e.preventDefault()}>
          <Dialog.Title className="dialog-title">Import</Dialog.Title>
          <input ref={picker} type="file" accept={ACCEPT} className="visually-hidden" tabIndex={-1} aria-hidden="true" onChange={(e) => void chosen(e)} />
          <div className="actions">
            <Button kind="secondary" onClick={() => picker.current?.click()} disabled={busy}>
              {fileName ? "Choose a different file…" : "Choose a JSON-LD file…"}
            </Button>
            {fileName && <span className="muted mono">{fileName}</span>}
          </div>
          {error && (
            <p className="error-text" role="alert">
              {error}
            </p>
          )}
          {rows?.sections.map((section) => (
            <section key={section.heading} className="import-section" aria-label={section.heading}>
              <h3 className="picker-heading">{section.heading}</h3>
              <ul className="import-rows">
                {section.rows.map((row, i) => (
                  <li key={i}>
                    <span className="row-title">{row.label}</span>
                    {row.detail && <span className="row-subtitle">{row.detail}</span>}
                    {row.typeLabel && <span className="badge">{row.typeLabel}</span>}
                  </li>
                ))}
              </ul>
            </section>
          ))}
          {rows?.nothing && <p className="muted">{rows.nothing}</p>}
          <div className="actions dialog-actions">
            <Dialog.Close asChild>
              <Button kind="secondary" disabled={busy}>
                Cancel
              </Button>
            </Dialog.Close>
            <Button kind="primary" disabled={n === 0} busy={busy} busyText="Importing…" onClick={() => void run()}>
              {n === 0 ? "Import" : `Import ${n}`}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
