// Installing a builder from a URL; a git URL is installed by the host directly.
import { invoke } from "../../host";
import { InstallFromUrlDialog } from "../../ui";
import { NOT_PUBLISHED_URL } from "../packages/fetch";
import { installBuilderFromUrl, isPackageUrl, resolveBuilderUrl, type Resolved } from "../packages/resolve";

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
  const resolve = async (url: string): Promise<Resolved | null> => {
    if (isPackageUrl(url)) return resolveBuilderUrl(url);
    if (!desktop) throw new Error(NOT_PUBLISHED_URL);
    await invoke("install_builder", { url });
    return null;
  };
  const description =
    "Paste a published builder's URL" +
    (desktop ? ", or a git URL (github:owner/repo — installed directly)" : "") +
    ". You'll see what it is before anything is installed.";
  return (
    <InstallFromUrlDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Install a builder"
      description={description}
      placeholder="https://…/driftmark.builder.json or …/versions.json"
      cardLabel="Builder to install"
      resolve={resolve}
      install={(resolved) => installBuilderFromUrl(resolved.url, resolved.integrity)}
      describe={(resolved) => ({ text: `${resolved.manifest.name} ${resolved.manifest.version}`, url: resolved.url })}
      onInstalled={onInstalled}
    />
  );
}
