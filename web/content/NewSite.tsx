// The New Site screen: a title and a model from the catalogue.
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { catalogue, installedModelsOf, type CatalogueEntry } from "../registry";
import { messageOf, setActiveSite, showNotification, storageState } from "../storage";
import { BackLink, Button, Choice, Field, useAfter, useOneAtATime } from "../ui";
import { newSite } from "./sites";

const FORM_ID = "new-site";

export function NewSite() {
  const navigate = useNavigate();
  const [models, setModels] = useState<CatalogueEntry[] | undefined>();
  const [ontology, setOntology] = useState("");
  const [unchosen, setUnchosen] = useState(false);
  const { busy, running, run } = useOneAtATime();
  const slow = useAfter(150);

  useEffect(() => {
    let live = true;
    void setActiveSite(null);
    catalogue(installedModelsOf(storageState().config)).then(
      (list) => live && setModels(list),
      () => live && setModels([]),
    );
    return () => {
      live = false;
    };
  }, []);

  async function submit(e: FormEvent<HTMLFormElement>) {
    e.preventDefault();
    if (running()) return;
    const title = String(new FormData(e.currentTarget).get("title") ?? "");
    const model = models?.find((m) => m.id === ontology);
    if (!model) {
      setUnchosen(true);
      return;
    }
    await run(async () => {
      try {
        const siteId = await newSite(title, model);
        navigate(`/sites/${encodeURIComponent(siteId)}`);
      } catch (err) {
        showNotification("Couldn't create the site", { description: messageOf(err), destructive: true });
      }
    });
  }

  return (
    <section className="screen" aria-labelledby="new-site-title">
      <BackLink to="/">Sites</BackLink>
      <header className="screen-header">
        <h1 id="new-site-title">New Site</h1>
        <Button kind="primary" type="submit" form={FORM_ID} busy={busy} busyText="Creating…">
          Create
        </Button>
      </header>
      <form id={FORM_ID} className="form" onSubmit={submit}>
        <Field label="Site Title">{(id) => <input id={id} className="input" name="title" placeholder="Example Site" autoFocus />}</Field>
        <Field label="Site Model" error={unchosen && !ontology ? "Choose a model for the site." : undefined}>
          {(id) => (
            <Choice
              id={id}
              name="ontology"
              value={ontology}
              onChange={setOntology}
              placeholder={!models && slow ? "Loading…" : "Choose a Model"}
              options={(models ?? []).map((m) => ({ value: m.id, label: m.name }))}
            />
          )}
        </Field>
      </form>
    </section>
  );
}
