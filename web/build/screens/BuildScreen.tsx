// Choosing a site's builder, taking its updates, and building and previewing.
import { useEffect } from "react";
import { Link, useParams } from "react-router";
import { openDialog } from "../../host";
import { BackLink, Button, Choice } from "../../ui";
import { shortVersion } from "../../registry";
import type { FlowView } from "../flow/controller";
import { builderLabel } from "../packages/record";
import { useSiteBuild } from "../flow/useSiteBuild";
import { localDateTime } from "../../content";
import { FlowActions, FlowProgress } from "./FlowParts";
import { InstallBuilderDialog } from "./InstallBuilderDialog";

function statusLine(view: FlowView): string | undefined {
  if (view.needsPublishedBuilder) {
    return "This site's builder is a folder on your desktop, which this device can't use. Choose another below — built-in builders work everywhere.";
  }
  if (view.fetchingBuilder) return view.adopting ? "Copying the builder to your pod…" : "Fetching this site’s builder…";
  if (view.builderError) return `Couldn't fetch this site's builder: ${view.builderError}`;
  if (view.missingBuilder) return `This site's builder isn't installed: ${view.missingBuilder}. Install it from a URL below, or choose another.`;
  return undefined;
}

function packagedAt(modifiedAt: number | null | undefined): string {
  return typeof modifiedAt === "number" ? `, packaged ${new Date(modifiedAt * 1000).toLocaleString()}` : "";
}

export function BuildScreen() {
  const { siteId = "" } = useParams();
  const { controller, view, site } = useSiteBuild(siteId);
  const current = view.currentBuilder;
  useEffect(() => {
    if (current) void controller.maybeCheckBuilderUpdate();
  }, [controller, current?.id, site?.builderIntegrity]);
  const status = statusLine(view);
  const offer = view.updateOffer;
  const builtAt = localDateTime(site?.builtAt);

  const addLocalPath = async () => {
    const path = await openDialog({ directory: true, title: "Choose a builder folder" }).catch(() => null);
    if (typeof path === "string") await controller.registerLocalBuilder(path);
  };

  return (
    <section className="screen" aria-labelledby="build-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}`}>Site</BackLink>
      <header className="screen-header">
        <h1 id="build-title">Build</h1>
      </header>
      {status && <p className="screen-state">{status}</p>}
      <section className="settings-section" aria-label="Builder">
        {view.availableBuilders.length === 0 ? (
          <p className="muted">{view.loaded ? "No builders available." : "Loading…"}</p>
        ) : (
          <Choice
            name="builder"
            options={view.availableBuilders.map((b) => ({ value: b.id, label: builderLabel(b) }))}
            value={view.builderId ?? ""}
            onChange={(id) => controller.select(id)}
            placeholder={view.missingBuilder ? "Not installed" : "Choose a builder"}
          />
        )}
        {offer && (
          <p className="builder-offer">
            {`${offer.name} ${shortVersion(offer.version)} available`}
            {offer.notes ? `: ${offer.notes}` : ""}{" "}
            {offer.cached ? (
              "Cached on this device — sign in to use it on all your devices."
            ) : (
              <Button busy={view.updating} busyText="Updating…" disabled={view.fetchingBuilder} onClick={() => void controller.updateBuilder()}>
                Update
              </Button>
            )}
          </p>
        )}
        {current?.v2 && (
          <p className="muted">
            {current.name} {current.v2.version}
            {packagedAt(current.v2.modifiedAt)}
          </p>
        )}
        <div className="button-row">
          <Button onClick={() => controller.setInstallDialogOpen(true)}>+ Install from URL</Button>
          {view.desktop && <Button onClick={() => void addLocalPath()}>+ Add local path</Button>}
        </div>
      </section>
      <section className="settings-section" aria-label="Build">
        <FlowProgress view={view} />
        <FlowActions
          controller={controller}
          view={view}
          withPublish={false}
          npmText={{ signedIn: "Build and publish with npm", signedOut: "Build with npm" }}
        />
        {!view.signedIn && (
          <p className="muted">
            Building and previewing stay on this device. Sign in to publish. <Link to="/login">Sign in</Link>
          </p>
        )}
        {builtAt && <p className="muted">Last built {builtAt}</p>}
      </section>
      <InstallBuilderDialog
        open={view.installDialogOpen}
        desktop={view.desktop}
        onOpenChange={(open) => controller.setInstallDialogOpen(open)}
        onInstalled={() => void controller.refreshBuilders()}
      />
    </section>
  );
}
