// A site's Config screen: its settings, its languages, a new major version of
// its model when one ships, and deleting the project.
import * as RadioGroup from "@radix-ui/react-radio-group";
import { X } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { useAuthState } from "../../pod";
import { applyMajorVersion, majorVersionOffer, modelSettingsFields, type MajorOffer, type SiteDocument } from "../../registry";
import { deviceOwner, markUnsaved, messageOf, showNotification, useStorageState } from "../../storage";
import type { Doc } from "../../store";
import { BackLink, Button, Field, LiteralInput } from "../../ui";
import { deleteSite, DeleteSiteError } from "../deleteSite";
import { siteLanguages } from "../languages";
import { entryTitle } from "../siteList";
import { FormField } from "../fields";
import { saveLanguages, saveSiteSettings } from "../sites";
import type { FormInput } from "../values";
import { useSite } from "./useSite";

function MajorVersion({ site, siteId }: { site: Doc; siteId: string }) {
  const [offer, setOffer] = useState<MajorOffer>();
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    majorVersionOffer(site as SiteDocument).then(
      (o) => live && setOffer(o),
      () => {}, // no offer when the shipped models can't be read
    );
    return () => {
      live = false;
    };
  }, [site.ontology, site.ontologyVersion]);
  if (!offer) return null;
  return (
    <section className="settings-section" aria-label="Model update">
      <p>{offer.text}</p>
      <Button
        kind="primary"
        busy={busy}
        busyText="Updating…"
        onClick={async () => {
          setBusy(true);
          if (await applyMajorVersion(site as SiteDocument, siteId, offer)) setOffer(undefined);
          setBusy(false);
        }}
      >
        Update
      </Button>
    </section>
  );
}

function SettingsForm({ site, siteId }: { site: Doc; siteId: string }) {
  const view = useSite(siteId);
  const modelId = typeof site.ontology === "string" ? site.ontology : "";
  const fields = view.model ? modelSettingsFields(modelId) : [];
  const [flagged, setFlagged] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const { language, defaultLanguage } = view;
  if (fields.length === 0) return null;

  async function submit(e: FormEvent<HTMLFormElement>) {
    e.preventDefault();
    if (busy) return;
    const data = new FormData(e.currentTarget);
    const form: Record<string, FormInput> = {};
    for (const field of fields) {
      const name = field["@id"];
      if (!data.has(name)) continue;
      const all = data.getAll(name).map(String);
      form[name] = field.multiple ? all : all[0];
    }
    setBusy(true);
    const result = await saveSiteSettings(siteId, form, language);
    setBusy(false);
    setFlagged(new Set("missing" in result ? result.missing : []));
    if ("missing" in result) e.currentTarget.querySelector(`[data-field="${CSS.escape(result.missing[0])}"]`)?.scrollIntoView({ block: "center" });
  }

  return (
    <form className="settings-section form" aria-labelledby="settings-title" noValidate onInput={() => markUnsaved(siteId)} onSubmit={(e) => void submit(e)}>
      <h2 id="settings-title">Settings</h2>
      {fields.map((field) => (
        <FormField
          key={`${field["@id"]}:${language}`}
          field={field}
          stored={site[field["@id"]] ?? field.default ?? null}
          language={language}
          defaultLanguage={defaultLanguage}
          error={flagged.has(field["@id"]) ? "Required" : undefined}
          touched={() => markUnsaved(siteId)}
        />
      ))}
      <div className="button-row">
        <Button kind="primary" type="submit" busy={busy} busyText="Saving…">
          Save settings
        </Button>
      </div>
    </form>
  );
}

function Languages({ site, siteId }: { site: Doc; siteId: string }) {
  const stored = siteLanguages(site);
  const [removed, setRemoved] = useState<string[]>([]);
  const [chosen, setChosen] = useState(stored.defaultLanguage);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);
  const shown = stored.languages.filter((l) => !removed.includes(l));
  const key = stored.languages.join(",") + "|" + stored.defaultLanguage;
  useEffect(() => {
    setRemoved([]);
    setChosen(stored.defaultLanguage);
  }, [key]);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    const result = await saveLanguages(siteId, shown, chosen, typed);
    setBusy(false);
    if ("refused" in result) return setError(result.refused);
    setError(undefined);
    if ("saved" in result) setTyped("");
  }

  return (
    <form className="settings-section form" aria-labelledby="languages-title" onSubmit={submit}>
      <h2 id="languages-title">Languages</h2>
      <RadioGroup.Root className="language-list" aria-label="Default language" value={chosen} onValueChange={setChosen}>
        {shown.map((language) => (
          <div key={language} className="language-row">
            <RadioGroup.Item className="radio" value={language} id={`language-${language}`} aria-label={language}>
              <RadioGroup.Indicator className="radio-dot" />
            </RadioGroup.Item>
            <label htmlFor={`language-${language}`} className="mono">
              {language}
            </label>
            {language === chosen && <span className="muted">Default</span>}
            {language !== stored.defaultLanguage && (
              <button
                type="button"
                className="icon-button"
                aria-label={`Remove ${language}`}
                title={`Remove ${language}`}
                onClick={() => setRemoved([...removed, language])}
              >
                <X size={16} aria-hidden="true" />
              </button>
            )}
          </div>
        ))}
      </RadioGroup.Root>
      <Field label="Add a language" error={error}>
        {(id) => (
          <LiteralInput
            id={id}
            value={typed}
            placeholder="nl"
            onChange={(e) => setTyped(e.target.value)}
          />
        )}
      </Field>
      <div className="button-row">
        <Button kind="secondary" type="submit" busy={busy} busyText="Saving…">
          Save languages
        </Button>
      </div>
    </form>
  );
}

const LOCAL_ONLY_TEXT =
  "This device has never synced, so this project exists only here. Deletes its content and its data from this device. This can't be undone.";
const EVERYWHERE_TEXT =
  "Deletes this project's content, its published site, its enquiries, its images and its archives from your pod, and its data from this device and the sync server. Your other devices using the sync server remove it too. This can't be undone.";

function DeleteProject({ site, siteId }: { site: Doc; siteId: string }) {
  const navigate = useNavigate();
  const { session } = useAuthState();
  const owner = deviceOwner();
  const signedIn = !!session?.isLoggedIn;
  const title = entryTitle(site);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [notes, setNotes] = useState<string[]>([]);
  const blocked = !signedIn && owner !== null;
  const disabled = busy || blocked || (!failed && typed !== title);

  async function run() {
    if (disabled) return;
    setBusy(true);
    try {
      const result = await deleteSite(siteId);
      const description = result.localOnly
        ? "Removed from this device."
        : result.syncServer
          ? "Removed from your pod, the sync server and this device. Your other devices remove it when they next sync."
          : "Removed from your pod and this device.";
      showNotification(`Deleted ${title}`, { description });
      navigate("/");
    } catch (err) {
      setFailed(true);
      setNotes(err instanceof DeleteSiteError ? err.notes : []);
      showNotification("Couldn't delete the project", { description: messageOf(err), destructive: true, long: true });
    } finally {
      setBusy(false);
    }
  }

  return (
    <section className="settings-section danger-zone" aria-labelledby="delete-title">
      <h2 id="delete-title">Delete project</h2>
      <p>{!signedIn && owner === null ? LOCAL_ONLY_TEXT : EVERYWHERE_TEXT}</p>
      {blocked && (
        <p>
          <strong>You're signed out:</strong> sign in to delete this project, so it's removed from your pod and your other devices too.
        </p>
      )}
      <Field label={`Type "${title}" to confirm`}>
        {(id) => <input id={id} className="input" value={typed} autoComplete="off" onChange={(e) => setTyped(e.target.value)} />}
      </Field>
      {notes.length > 0 && (
        <div>
          <p>Not deleted yet:</p>
          <ul>
            {notes.map((n) => (
              <li key={n} className="mono">
                {n}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="button-row">
        <Button kind="destructive" disabled={disabled && !busy} busy={busy} busyText="Deleting…" onClick={() => void run()}>
          {failed ? "Try again" : "Delete project"}
        </Button>
      </div>
    </section>
  );
}

export function SiteSettings() {
  const { siteId = "" } = useParams();
  const { activeSite } = useStorageState();
  const site = activeSite?.id === siteId ? activeSite.docs.find((d) => d["@id"] === siteId) : undefined;
  return (
    <section className="screen" aria-labelledby="config-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}`}>Overview</BackLink>
      <header className="screen-header">
        <h1 id="config-title">Config</h1>
      </header>
      {site ? (
        <>
          <MajorVersion site={site} siteId={siteId} />
          <SettingsForm site={site} siteId={siteId} />
          <Languages site={site} siteId={siteId} />
          <DeleteProject site={site} siteId={siteId} />
        </>
      ) : (
        <p className="muted">Loading…</p>
      )}
    </section>
  );
}
