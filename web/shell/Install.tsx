// The Install screen: what an install link offers, checked before anything is kept.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useSearchParams } from "react-router";
import { installBuilderFromUrl, resolveBuilderUrl } from "../build";
import { installModel, resolveInstallLink, type ModelRecord } from "../registry";
import { messageOf } from "../storage";
import { BackLink, Button } from "../ui";
import type { InstallKind } from "./installLink";

interface Offer {
  name: string;
  version: string;
  record?: ModelRecord;
  /** A builder: the manifest the check settled on, installed exactly as shown. */
  builder?: { url: string; integrity: string };
}

type Stage = { at: "checking" } | { at: "failed"; error: string } | { at: "offer"; offer: Offer; error?: string } | { at: "done"; offer: Offer };

async function check(kind: InstallKind, url: string): Promise<Offer> {
  if (kind === "builder") {
    const { url: manifestUrl, integrity, manifest } = await resolveBuilderUrl(url);
    return { name: manifest.name, version: manifest.version, builder: { url: manifestUrl, integrity } };
  }
  const record = await resolveInstallLink(url);
  return { name: record.name ?? record.id, version: record.version, record };
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export function Install() {
  const [params] = useSearchParams();
  const kind: InstallKind | undefined = params.has("ontology") ? "ontology" : params.has("builder") ? "builder" : undefined;
  const url = kind ? (params.get(kind) ?? "") : "";
  const [stage, setStage] = useState<Stage>({ at: "checking" });
  const running = useRef(false);
  const [busy, setBusy] = useState(false);

  const runCheck = useCallback(async () => {
    if (!kind || !url || running.current) return;
    running.current = true;
    setStage({ at: "checking" });
    try {
      setStage({ at: "offer", offer: await check(kind, url) });
    } catch (err) {
      setStage({ at: "failed", error: messageOf(err) });
    } finally {
      running.current = false;
    }
  }, [kind, url]);

  useEffect(() => {
    void runCheck();
  }, [runCheck]);

  async function install(offer: Offer) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setStage({ at: "offer", offer });
    try {
      if (offer.builder) await installBuilderFromUrl(offer.builder.url, offer.builder.integrity);
      else await installModel(offer.record!);
      setStage({ at: "done", offer });
    } catch (err) {
      setStage({ at: "offer", offer, error: messageOf(err) });
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  const what = kind === "builder" ? "the builder" : "the model";
  let body;
  if (!kind || !url) {
    body = <p>This link doesn't say what to install. Ask for a new one, or install from Settings → Models.</p>;
  } else if (stage.at === "checking") {
    body = <p className="muted">Checking what this link installs…</p>;
  } else if (stage.at === "failed") {
    body = (
      <>
        <p className="error-text" role="alert">{stage.error}</p>
        <div className="button-row">
          <Button kind="primary" onClick={() => void runCheck()}>Try again</Button>
        </div>
      </>
    );
  } else if (stage.at === "offer") {
    body = (
      <>
        <p>Install {what} from this link?</p>
        <div className="card">
          <p className="card-title">{stage.offer.name}</p>
          <p className="muted">{stage.offer.version}</p>
          <p className="muted mono">{hostOf(url)}</p>
        </div>
        {stage.error && <p className="error-text" role="alert">{stage.error}</p>}
        <div className="button-row">
          <Button kind="primary" busy={busy} busyText="Installing…" onClick={() => void install(stage.offer)}>
            Install
          </Button>
          <Link className="button secondary" to="/" aria-disabled={busy || undefined} onClick={(e) => busy && e.preventDefault()}>
            Not now
          </Link>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p>
          <strong>{stage.offer.name}</strong> {stage.offer.version} is installed{" "}
          {kind === "builder" ? "— it's in Settings → Builders" : "— it's in Settings → Models and the New site picker"}
        </p>
        <div className="button-row">
          <Link className="button secondary" to="/settings">Settings</Link>
          <Link className="button primary" to="/new">New site</Link>
        </div>
      </>
    );
  }

  return (
    <section className="screen" aria-labelledby="install-title">
      <BackLink to="/">Sites</BackLink>
      <header className="screen-header">
        <h1 id="install-title">Install</h1>
      </header>
      {body}
    </section>
  );
}
