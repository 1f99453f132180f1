// Installing something from a URL: resolve it, show what it is, then install
// exactly what was shown.
import { useState } from "react";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { Field } from "./Field";
import { LiteralInput } from "./LiteralInput";

/** A failure as the dialog shows it: its kind, a colon and its message. */
function failureText(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return String(err);
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export interface InstallFromUrlDialogProps<T> {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  placeholder: string;
  /** The accessible name of the card that shows what would be installed. */
  cardLabel: string;
  /** What the URL names, or null when resolving it installed it already. */
  resolve: (url: string) => Promise<T | null>;
  install: (resolved: T) => Promise<unknown>;
  /** The card's text ("Name 1.2.0") and the address its host is shown from. */
  describe: (resolved: T) => { text: string; url: string };
  onInstalled?: () => void;
}

export function InstallFromUrlDialog<T>({
  open,
  onOpenChange,
  title,
  description,
  placeholder,
  cardLabel,
  resolve,
  install,
  describe,
  onInstalled,
}: InstallFromUrlDialogProps<T>) {
  const [text, setText] = useState("");
  const [resolved, setResolved] = useState<T>();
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
  const installed = () => {
    onInstalled?.();
    close();
  };
  const resolveText = () => {
    const url = text.trim();
    if (url === "" || busy) return;
    void attempt(async () => {
      const found = await resolve(url);
      if (found === null) installed();
      else setResolved(found);
    });
  };
  const installResolved = () => {
    if (resolved === undefined || busy) return;
    const chosen = resolved;
    void attempt(async () => {
      await install(chosen);
      installed();
    });
  };
  const card = resolved !== undefined ? describe(resolved) : undefined;

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : !busy && close())}
      title={title}
      description={description}
    >
      <form
        className="install-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          if (resolved !== undefined) installResolved();
          else resolveText();
        }}
      >
        <Field label="URL" error={error}>
          {(id) => (
            <LiteralInput
              id={id}
              value={text}
              placeholder={placeholder}
              invalid={Boolean(error)}
              onChange={(e) => {
                setText(e.target.value);
                setResolved(undefined);
              }}
            />
          )}
        </Field>
        {card && (
          <div className="card" aria-label={cardLabel}>
            <strong>{card.text}</strong>
            <span className="muted"> from {hostOf(card.url)}</span>
          </div>
        )}
        <div className="dialog-actions">
          <Button disabled={busy} onClick={close}>
            Cancel
          </Button>
          <Button kind="primary" type="submit" busy={busy} busyText={card ? "Installing…" : "Resolving…"}>
            {card ? "Install" : "Resolve"}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
