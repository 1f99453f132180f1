// One button per language of the site; with unsaved input it asks first.
import { useState } from "react";
import { hasUnsavedEdits, markSaved } from "../../storage";
import { Button, Dialog, DialogClose } from "../../ui";
import { setEditingLanguage } from "../languages";
import { languageName } from "./useSite";

export function LanguageSwitcher({
  siteId,
  languages,
  language,
  save,
}: {
  siteId: string;
  languages: string[];
  language: string;
  /** Submits the form this switcher is tied to, when there is one. */
  save?: () => Promise<unknown>;
}) {
  const [asking, setAsking] = useState<string>();
  if (languages.length <= 1) return null;

  const choose = (tag: string) => {
    if (tag === language) return;
    if (hasUnsavedEdits(siteId)) setAsking(tag);
    else setEditingLanguage(siteId, tag);
  };
  const discard = () => {
    markSaved(siteId);
    setEditingLanguage(siteId, asking!);
    setAsking(undefined);
  };
  const saveAndSwitch = async () => {
    const tag = asking!;
    setAsking(undefined);
    markSaved(siteId);
    await save?.();
    setEditingLanguage(siteId, tag);
  };

  return (
    <div className="segmented" role="group" aria-label="Editing language">
      {languages.map((tag) => (
        <button key={tag} type="button" className="segment" aria-pressed={tag === language} onClick={() => choose(tag)}>
          {languageName(tag)}
        </button>
      ))}
      <Dialog
        open={asking !== undefined}
        onOpenChange={(open) => !open && setAsking(undefined)}
        title="Switch language?"
        description={`You have unsaved changes. Save them first, or discard them and switch to ${languageName(asking ?? "")}.`}
      >
        <DialogClose asChild>
          <Button>Cancel</Button>
        </DialogClose>
        <Button onClick={discard}>Discard</Button>
        <Button kind="primary" onClick={() => void saveAndSwitch()}>
          Save and switch
        </Button>
      </Dialog>
    </div>
  );
}
