// Offering a published model or builder to another device: its install link
// as a QR code to scan and as text to copy.
import { useEffect, useRef, useState } from "react";
import { Button, Dialog } from "../../ui";
import { QrCode } from "./QrCode";

export interface ShareRequest {
  title: string;
  url: string;
}

const COPIED_MS = 2000;

export function ShareDialog({ share, onClose }: { share: ShareRequest | undefined; onClose: () => void }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    clearTimeout(timer.current);
    setCopied(false);
  }, [share?.url]);

  const copy = async (url: string) => {
    try {
      await navigator.clipboard.writeText(url);
    } catch {
      // Nothing to tell: the link stays on screen to copy by hand.
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <Dialog
      open={share !== undefined}
      onOpenChange={(open) => !open && onClose()}
      title="Share to phone"
      description={
        share
          ? `Scan this with the phone's camera to install ${share.title} there. The link opens Driftmark and asks before installing anything.`
          : ""
      }
    >
      {share && (
        <div className="share-dialog">
          <QrCode text={share.url} label={`QR code of ${share.url}`} />
          <code className="share-link">{share.url}</code>
          <div className="dialog-actions">
            <Button onClick={() => void copy(share.url)}>{copied ? "Copied" : "Copy link"}</Button>
            <Button kind="primary" onClick={onClose}>
              Done
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
