// Installing a Site Model from a URL: resolve it, show what it is, then install
// exactly what was shown.
import { useState } from "react";
import { Button, Dialog, Field } from "../ui";
import { installModel, resolveInstallLink } from "./install";
import type { ModelRecord } from "./record";

/** A failure as the dialog shows it: its kind, a colon and its message. */
function failureText(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return String(err);
}

export function InstallModelDialog({
  open,
  onOpenChange,
  onInstalled,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onInstalled?: (record: ModelRecord) => void;
}) {
  const [text, setText] = useState("");
  const [resolved, setResolved] = useState<ModelRecord>();
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);

  const close = () => {
    setText("");
    setResolved(undefined);
    setError(undefined);
    onOpenChange(false);
  };
  const attempt = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(undefined);
    try {
      await work();
    } catch (err) {
      setError(failureText(err));
    } finally {
      setBusy(false);
    }
  };
  const resolve = () => {
    const url = text.trim();
    if (url === "" || busy) return;
    void attempt(async () => setResolved(await resolveInstallLink(url)));
  };
  const install = () => {
    if (!resolved || busy) return;
    const record = resolved;
    void attempt(async () => {
      await installModel(record);
      onInstalled?.(record);
      close();
    });
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : !busy && close())}
      title="Install a model"
      description="Paste a published model's URL. You'll see what it is before anything is installed."
    >
      <form
        className="install-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          if (resolved) install();
          else resolve();
        }}
      >
        <Field label="URL" error={error}>
          {(id) => (
            <input
              id={id}
              className="input"
              value={text}
              placeholder="https://…/ontology.json or …/versions.json"
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              aria-invalid={error ? true : undefined}
              onChange={(e) => {
                setText(e.target.value);
                setResolved(undefined);
              }}
            />
          )}
        </Field>
        {resolved && (
          <div className="card" aria-label="Model to install">
            <strong>
              {resolved.name ?? resolved.id} {resolved.version}
            </strong>
            <span className="muted"> from {hostOf(resolved.url)}</span>
          </div>
        )}
        <div className="dialog-actions">
          <Button disabled={busy} onClick={close}>
            Cancel
          </Button>
          <Button kind="primary" type="submit" busy={busy} busyText={resolved ? "Installing…" : "Resolving…"}>
            {resolved ? "Install" : "Resolve"}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}
