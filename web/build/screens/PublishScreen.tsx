// Who can read a published site, its custom domain, and publishing it.
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useState, type FormEvent } from "react";
import { Link, useParams } from "react-router";
import { localDateTime, setEnquiriesOpen, updateItem } from "../../content";
import { doorCheckSummary, EXAMPLE_HOST, normalizeHostname, publishedUrl, type DoorCheck } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Field, LiteralInput } from "../../ui";
import type { FlowView, SiteBuildController } from "../flow/controller";
import { useSiteBuild } from "../flow/useSiteBuild";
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
          <LiteralInput
            id={id}
            value={text}
            placeholder={EXAMPLE_HOST}
            disabled={!site}
            invalid={Boolean(error)}
            aria-describedby={`${id}-hint`}
            onChange={(e) => setText(e.target.value)}
          />
        )}
      </Field>
      <p className="muted" id="domain-hint">
        Connected by Orlavan; leave empty to use the pod address.
      </p>
      <div className="button-row">
        <Button type="submit" disabled={!site} busy={busy} busyText="Saving…">
          Save
        </Button>
      </div>
    </form>
  );
}

function Visibility({ controller, view, site }: { controller: SiteBuildController; view: FlowView; site: Doc | undefined }) {
  if (!view.signedIn) return <p className="muted">Sign in to control who can read your published site.</p>;
  return (
    <label className="switch-row">
      <Switch.Root
        className="switch"
        checked={view.isPublic}
        disabled={!site || view.settingPublic || view.publishing}
        onCheckedChange={(on) => void controller.setPublic(on)}
      >
        <Switch.Thumb className="switch-thumb" />
      </Switch.Root>
      <span>Public site — anyone can read the published files</span>
    </label>
  );
}

function DoorCheckResult({ check }: { check: DoorCheck }) {
  if (check.ok) return <p className="muted">Door check passed: visitors can send, nobody can read what landed.</p>;
  return (
    <ul className="door-check" aria-label="Door check">
      {check.steps
        .filter((s) => !s.ok)
        .map((s) => (
          <li key={s.step}>
            {s.step} → {s.status === 0 ? "error" : s.status}
            {s.note ? ` (${s.note})` : ""}
          </li>
        ))}
    </ul>
  );
}

function Responses({ siteId, site, controller, view }: { siteId: string; site: Doc | undefined; controller: SiteBuildController; view: FlowView }) {
  const [busy, setBusy] = useState(false);
  const [check, setCheck] = useState<DoorCheck>();
  const [error, setError] = useState<string>();
  const open = site?.enquiriesOpen === true;

  async function toggle(on: boolean) {
    if (busy) return;
    setBusy(true);
    setError(undefined);
    try {
      const result = await setEnquiriesOpen(siteId, on);
      if (result.verification) setCheck(result.verification);
      if (!on) {
        showNotification("Responses are closed", { description: "Existing responses stay readable" });
      } else if (result.enabled) {
        showNotification("Responses are on", { description: "Republish to show the form" });
      } else {
        const summary = result.verification ? doorCheckSummary(result.verification) : "the pod didn't behave as required";
        showNotification("Responses aren't available on this pod", {
          description: `The door check failed: ${summary} — the switch is back off.`,
          destructive: true,
          long: true,
        });
      }
    } catch (err) {
      setError(messageOf(err));
      showNotification("Couldn't change responses", { description: messageOf(err), destructive: true, long: true });
    } finally {
      setBusy(false);
    }
  }

  return (
    <>
      <label className="switch-row">
        <Switch.Root
          className="switch"
          checked={open}
          disabled={!site || busy || view.building || view.publishing}
          onCheckedChange={(on) => void toggle(on)}
        >
          <Switch.Thumb className="switch-thumb" />
        </Switch.Root>
        <span>Accept responses — visitors send form responses into your pod; only you can read them</span>
      </label>
      {busy && <p className="muted" role="status">Checking the inbox…</p>}
      {error && <p className="field-error">{error}</p>}
      {open && (
        <p className="muted">
          The form appears after your next publish —{" "}
          <button type="button" className="link-button" disabled={view.publishing} onClick={() => void controller.publish()}>
            republish now
          </button>
          .
        </p>
      )}
      {check && <DoorCheckResult check={check} />}
    </>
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

/** Until the site document is read, its controls stay disabled: they would act on nothing, and what is typed would be overwritten. */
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
        <Visibility controller={controller} view={view} site={site} />
        <DomainForm siteId={siteId} site={site} />
      </section>
      {view.signedIn && (
        <section className="settings-section" aria-labelledby="responses-title">
          <h2 id="responses-title">Responses</h2>
          <Responses siteId={siteId} site={site} controller={controller} view={view} />
        </section>
      )}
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
