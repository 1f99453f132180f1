// Installing a builder from a URL: resolve it, show what it is, then install
// exactly what was shown.
import { useState } from "react";
import { invoke } from "../../host";
import { Button, Dialog, Field } from "../../ui";
import { installBuilderFromUrl, isPackageUrl, resolveBuilderUrl, type Resolved } from "../packages/resolve";

/** A failure as the dialog shows it: its kind, a colon and its message. */
function failureText(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return String(err);
}

export function InstallBuilderDialog({
  open,
  desktop,
  onOpenChange,
  onInstalled,
}: {
  open: boolean;
  desktop: boolean;
  onOpenChange: (open: boolean) => void;
  onInstalled: () => void;
}) {
  const [text, setText] = useState("");
  const [resolved, setResolved] = useState<Resolved>();
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);

  const clear = () => {
    setText("");
    setResolved(undefined);
    setError(undefined);
  };
  const close = () => {
    clear();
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
  const installed = () => {
    onInstalled();
    close();
  };

  const resolve = () => {
    const url = text.trim();
    if (url === "" || busy) return;
    void attempt(async () => {
      if (!isPackageUrl(url)) {
        if (!desktop) throw new Error("On this device, paste a published builder's URL (…/driftmark.builder.json).");
        await invoke("install_builder", { url });
        installed();
        return;
      }
      setResolved(await resolveBuilderUrl(url));
    });
  };
  const install = () => {
    if (!resolved || busy) return;
    void attempt(async () => {
      await installBuilderFromUrl(resolved.url, resolved.integrity);
      installed();
    });
  };

  const description =
    "Paste a published builder's URL" +
    (desktop ? ", or a git URL (github:owner/repo — installed directly)" : "") +
    ". You'll see what it is before anything is installed.";
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : !busy && close())} title="Install a builder" description={description}>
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
              placeholder="https://…/driftmark.builder.json or …/versions.json"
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
          <div className="card" aria-label="Builder to install">
            <strong>
              {resolved.manifest.name} {resolved.manifest.version}
            </strong>
            <span className="muted"> from {new URL(resolved.url).host}</span>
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
