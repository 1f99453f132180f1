// Suggested and installed builders: install, share, remove, publish, register a folder.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  builderLabel,
  InstallBuilderDialog,
  listAvailableBuilders,
  loadPackage,
  publishBuilderPackage,
  removeInstalledBuilder,
  type BuilderRecord,
} from "../../build";
import { defaultBuilders, invoke, openDialog } from "../../host";
import { useAuthState } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import { Button, usePlatformKind } from "../../ui";
import { buildInstallLink } from "../installLink";
import { ShareDialog, type ShareRequest } from "./ShareDialog";

function subtitleOf(builder: BuilderRecord): string {
  if (builder.source === "url") return builder.id;
  return (builder.v2 ? "v2 package · " : "") + builder.id;
}

/** Where a builder can be installed from elsewhere, or undefined when it has no published address. */
async function shareTarget(builder: BuilderRecord): Promise<string | undefined> {
  if (builder.source === "url") return builder.id;
  const { manifest } = await loadPackage(builder);
  return typeof manifest.updates === "string" && manifest.updates !== "" ? manifest.updates : undefined;
}

export function BuildersSection() {
  const desktop = usePlatformKind() === "desktop";
  const signedIn = useAuthState().session !== null;
  const [builders, setBuilders] = useState<BuilderRecord[]>();
  const [suggested, setSuggested] = useState<string[]>([]);
  const [installOpen, setInstallOpen] = useState(false);
  const [share, setShare] = useState<ShareRequest>();
  const [publishing, setPublishing] = useState<string>();
  const [installing, setInstalling] = useState<string>();
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    const [list, suggestions] = await Promise.allSettled([listAvailableBuilders(), defaultBuilders()]);
    if (!live.current) return;
    if (list.status === "fulfilled") setBuilders(list.value);
    else showNotification("Failed to load builders", { description: messageOf(list.reason), destructive: true });
    const addresses = suggestions.status === "fulfilled" && Array.isArray(suggestions.value) ? suggestions.value : [];
    setSuggested(addresses.filter((a): a is string => typeof a === "string"));
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);

  const installSuggested = async (address: string) => {
    if (installing) return;
    setInstalling(address);
    try {
      const record = await invoke<{ name?: string }>("install_builder", { url: address });
      showNotification("Installed", { description: record?.name ?? address });
      await reload();
    } catch (err) {
      showNotification("Install failed", { description: messageOf(err), destructive: true });
    } finally {
      if (live.current) setInstalling(undefined);
    }
  };

  const openShare = async (builder: BuilderRecord) => {
    let target: string | undefined;
    try {
      target = await shareTarget(builder);
    } catch (err) {
      showNotification("Nothing to share", { description: messageOf(err), destructive: true });
      return;
    }
    if (!target) {
      showNotification("Nothing to share", { description: "Publish the builder first, then share its link.", destructive: true });
      return;
    }
    if (live.current) setShare({ title: builder.name, url: buildInstallLink({ kind: "builder", url: target }) });
  };

  const remove = async (builder: BuilderRecord) => {
    try {
      await removeInstalledBuilder(builder.id);
      showNotification("Removed", { description: builder.name });
    } catch (err) {
      showNotification("Remove failed", { description: messageOf(err), destructive: true });
    }
    await reload();
  };

  const publish = async (builder: BuilderRecord) => {
    if (publishing) return;
    setPublishing(builder.id);
    try {
      const pkg = await loadPackage(builder);
      const copy = await publishBuilderPackage(pkg.manifest, pkg.files, pkg.manifestBytes);
      showNotification("Builder published", {
        description: `${builderLabel(copy)} — choose it in a site's Config to use it everywhere.`,
        long: true,
      });
      await reload();
    } catch (err) {
      showNotification("Couldn't publish builder", { description: messageOf(err), destructive: true, long: true });
    } finally {
      if (live.current) setPublishing(undefined);
    }
  };

  const addLocalPath = async () => {
    const path = await openDialog({ directory: true, title: "Choose a builder folder" }).catch(() => null);
    if (typeof path !== "string") return;
    try {
      const manifest = await invoke<{ name?: string }>("register_local_builder", { path });
      showNotification("Registered", { description: manifest?.name ?? path });
      await reload();
    } catch (err) {
      showNotification("Register failed", { description: messageOf(err), destructive: true });
    }
  };

  let installed;
  if (builders === undefined) installed = <p className="muted">Loading…</p>;
  else if (builders.length === 0) installed = <p className="muted">No builders installed.</p>;
  else
    installed = (
      <ul className="rows settings-rows" aria-label="Installed builders">
        {builders.map((builder) => {
          const label = builderLabel(builder);
          return (
            <li key={builder.id} className="row">
              <span className="row-main">
                <span className="row-title">{label}</span>
                <span className="row-subtitle">{subtitleOf(builder)}</span>
              </span>
              <span className="actions">
                {desktop && builder.source !== "local" && (
                  <Button aria-label={`Share ${label}`} onClick={() => void openShare(builder)}>
                    Share
                  </Button>
                )}
                {builder.source === "url" && (
                  <Button aria-label={`Remove ${label}`} onClick={() => void remove(builder)}>
                    Remove
                  </Button>
                )}
                {builder.source !== "url" && builder.v2 && desktop && signedIn && (
                  <Button
                    aria-label={`Publish ${label}`}
                    disabled={publishing !== undefined && publishing !== builder.id}
                    busy={publishing === builder.id}
                    busyText="Publishing…"
                    onClick={() => void publish(builder)}
                  >
                    Publish
                  </Button>
                )}
              </span>
            </li>
          );
        })}
      </ul>
    );

  return (
    <section className="settings-section" aria-labelledby="settings-builders">
      <h2 id="settings-builders">Builders</h2>
      {suggested.length > 0 && (
        <>
          <h3 id="settings-suggested">Suggested</h3>
          <ul className="rows settings-rows" aria-labelledby="settings-suggested">
            {suggested.map((address) => (
              <li key={address} className="row">
                <span className="row-main">
                  <code className="row-title">{address}</code>
                </span>
                <span className="actions">
                  <Button
                    aria-label={`Install ${address}`}
                    disabled={installing !== undefined && installing !== address}
                    busy={installing === address}
                    busyText="Installing…"
                    onClick={() => void installSuggested(address)}
                  >
                    Install
                  </Button>
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
      {installed}
      <div className="button-row">
        <Button onClick={() => setInstallOpen(true)}>+ Install from URL</Button>
        {desktop && <Button onClick={() => void addLocalPath()}>+ Add local path</Button>}
      </div>
      <InstallBuilderDialog open={installOpen} desktop={desktop} onOpenChange={setInstallOpen} onInstalled={() => void reload()} />
      <ShareDialog share={share} onClose={() => setShare(undefined)} />
    </section>
  );
}
