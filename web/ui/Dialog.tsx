// A modal question: a title, a text and the buttons that answer it. Escape and
// "Cancel" close it without doing anything.
import * as Radix from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  warning = false,
  children,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  /** Asks before something that can't be undone. */
  warning?: boolean;
  /** The buttons, the default answer last. */
  children: ReactNode;
}) {
  return (
    <Radix.Root open={open} onOpenChange={onOpenChange}>
      <Radix.Portal>
        <Radix.Overlay className="dialog-overlay" />
        <Radix.Content className="dialog" role={warning ? "alertdialog" : "dialog"}>
          <Radix.Title className="dialog-title">{title}</Radix.Title>
          <Radix.Description className="dialog-text">{description}</Radix.Description>
          <div className="dialog-actions">{children}</div>
        </Radix.Content>
      </Radix.Portal>
    </Radix.Root>
  );
}

/** A button that closes the dialog it sits in. */
export const DialogClose = Radix.Close;
