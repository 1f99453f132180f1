// The installed Site Models, with sharing, removal and installing by URL.
import { useState } from "react";
import { installedModelsOf, InstallModelDialog, removeInstalledModel, type InstalledModel } from "../../registry";
import { messageOf, showNotification, useStorageState } from "../../storage";
import { Button, usePlatformKind } from "../../ui";
import { buildInstallLink } from "../installLink";
import { ShareDialog, type ShareRequest } from "./ShareDialog";

const titleOf = (model: InstalledModel) => model.name || model["@id"];
const subtitleOf = (model: InstalledModel) => [model.version, model.url].filter(Boolean).join(" · ");

export function ModelsSection() {
  const { config } = useStorageState();
  const desktop = usePlatformKind() === "desktop";
  const [installing, setInstalling] = useState(false);
  const [share, setShare] = useState<ShareRequest>();
  const models = installedModelsOf(config).filter((m) => typeof m?.["@id"] === "string");

  const remove = async (model: InstalledModel) => {
    try {
      await removeInstalledModel(model["@id"]);
      showNotification("Removed", { description: titleOf(model) });
    } catch (err) {
      showNotification("Remove failed", { description: messageOf(err), destructive: true });
    }
  };

  return (
    <section className="settings-section" aria-labelledby="settings-models">
      <h2 id="settings-models">Models</h2>
      {models.length === 0 ? (
        <p className="muted">No models installed beyond the bundled ones.</p>
      ) : (
        <ul className="rows settings-rows" aria-labelledby="settings-models">
          {models.map((model) => (
            <li key={model["@id"]} className="row">
              <span className="row-main">
                <span className="row-title">{titleOf(model)}</span>
                <span className="row-subtitle">{subtitleOf(model)}</span>
              </span>
              <span className="actions">
                {desktop && model.url && (
                  <Button onClick={() => setShare({ title: titleOf(model), url: buildInstallLink({ kind: "ontology", url: model.url }) })}>
                    Share
                  </Button>
                )}
                <Button onClick={() => void remove(model)}>Remove</Button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <Button onClick={() => setInstalling(true)}>+ Install from URL</Button>
      <InstallModelDialog open={installing} onOpenChange={setInstalling} />
      <ShareDialog share={share} onClose={() => setShare(undefined)} />
    </section>
  );
}
