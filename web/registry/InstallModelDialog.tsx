// Installing a Site Model from a URL.
import { InstallFromUrlDialog } from "../ui";
import { installModel, resolveInstallLink } from "./install";

export function InstallModelDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <InstallFromUrlDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Install a model"
      description="Paste a published model's URL. You'll see what it is before anything is installed."
      placeholder="https://…/ontology.json or …/versions.json"
      cardLabel="Model to install"
      resolve={resolveInstallLink}
      install={installModel}
      describe={(record) => ({ text: `${record.name ?? record.id} ${record.version}`, url: record.url })}
    />
  );
}
