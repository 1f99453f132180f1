// Who can read a published site, its custom domain, and publishing it.
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useState, type FormEvent } from "react";
import { Link, useParams } from "react-router";
import { updateItem } from "../../content";
import { EXAMPLE_HOST, normalizeHostname, publishedUrl } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Field } from "../../ui";
import type { FlowView, SiteBuildController } from "../flow/controller";
import { useSiteBuild } from "../flow/useSiteBuild";
import { localDateTime } from "./dates";
import { FlowProgress, PublishedLink } from "./FlowParts";

function DomainForm({ siteId, site }: { siteId: string; site: Doc | undefined }) {
  const stored = typeof site?.domain === "string" ? site.domain : "";
  const [text, setText] = useState(stored);
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);
  useEffect(() => setText(stored), [stored]);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    let domain: string | undefined;
    try {
      domain = normalizeHostname(text);
    } catch (err) {
      setError(messageOf(err));
      return;
    }
    setError(undefined);
    setBusy(true);
    try {
      await updateItem(siteId, siteId, { domain: domain ?? null });
      setText(domain ?? "");
      showNotification(domain ? "Domain saved" : "Domain cleared", domain ? { description: domain } : {});
    } catch (err) {
      showNotification("Couldn't save the domain", { description: messageOf(err), destructive: true });
    } finally {
      setBusy(false);
    }
  }

  return (
    <form className="form" noValidate onSubmit={(e) => void submit(e)}>
      <Field label="Domain" error={error}>
        {(id) => (
          <input
            id={id}
            className="input"
            value={text}
            placeholder={EXAMPLE_HOST}
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            aria-invalid={error ? true : undefined}
            aria-describedby={`${id}-hint`}
            onChange={(e) => setText(e.target.value)}
          />
        )}
      </Field>
      <p className="muted" id="domain-hint">
        Connected by Orlavan; leave empty to use the pod address.
      </p>
      <div className="button-row">
        <Button type="submit" busy={busy} busyText="Saving…">
          Save
        </Button>
      </div>
    </form>
  );
}

function Visibility({ controller, view }: { controller: SiteBuildController; view: FlowView }) {
  if (!view.signedIn) return <p className="muted">Sign in to control who can read your published site.</p>;
  return (
    <label className="switch-row">
      <Switch.Root
        className="switch"
        checked={view.isPublic}
        disabled={view.settingPublic || view.publishing}
        onCheckedChange={(on) => void controller.setPublic(on)}
      >
        <Switch.Thumb className="switch-thumb" />
      </Switch.Root>
      <span>Public site — anyone can read the published files</span>
    </label>
  );
}

function PublishSection({ controller, view, siteId }: { controller: SiteBuildController; view: FlowView; siteId: string }) {
  const build = `/sites/${encodeURIComponent(siteId)}/build`;
  let note = null;
  if (view.needsPublishedBuilder) {
    note = (
      <p className="screen-state">
        This site's builder is a folder on your desktop, which this device can't use — it can't publish here.{" "}
        <Link to={build}>Choose a built-in builder on the Build screen.</Link>
      </p>
    );
  } else if (view.missingBuilder && !view.fetchingBuilder) {
    note = (
      <p className="screen-state">
        This site's builder isn't installed: {view.missingBuilder}. Add it in Settings, or choose another on the Build screen.
      </p>
    );
  }
  if (!view.signedIn) {
    return (
      <>
        {note}
        <p className="muted">
          Publishing needs an account — <Link to="/login">sign in</Link>. You can still <Link to={build}>build and preview on this device</Link>.
        </p>
      </>
    );
  }
  return (
    <>
      {note}
      <FlowProgress view={view} />
      <div className="button-row">
        {view.v2Failed && (
          <Button disabled={view.publishing} onClick={() => void controller.publish("v1")}>
            Publish with npm
          </Button>
        )}
        <Button
          kind="primary"
          disabled={!view.currentBuilder || view.needsPublishedBuilder}
          busy={view.publishing}
          busyText={view.building ? "Building…" : "Publishing…"}
          onClick={() => void controller.publish()}
        >
          Publish
        </Button>
      </div>
      <p className="muted">Publishing builds first when the last build is out of date, then uploads the files to your pod.</p>
    </>
  );
}

export function PublishScreen() {
  const { siteId = "" } = useParams();
  const { controller, view, site } = useSiteBuild(siteId);
  const builtAt = localDateTime(site?.builtAt);
  const published = site ? publishedUrl(site) : undefined;
  return (
    <section className="screen" aria-labelledby="publish-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}`}>Site</BackLink>
      <header className="screen-header">
        <h1 id="publish-title">Publish</h1>
      </header>
      <section className="settings-section" aria-labelledby="visibility-title">
        <h2 id="visibility-title">Visibility</h2>
        <Visibility controller={controller} view={view} />
        <DomainForm siteId={siteId} site={site} />
      </section>
      <section className="settings-section" aria-labelledby="publishing-title">
        <h2 id="publishing-title">Publish</h2>
        <PublishSection controller={controller} view={view} siteId={siteId} />
      </section>
      {(builtAt || (published && typeof site?.publishedAt === "string")) && (
        <section className="settings-section" aria-label="History">
          {builtAt && <p className="muted">Last built {builtAt}</p>}
          {published && typeof site?.publishedAt === "string" && (
            <p className="muted">
              Last published <PublishedLink url={published} />
            </p>
          )}
        </section>
      )}
    </section>
  );
}
