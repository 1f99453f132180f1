// The content overview of a site: one row per type, and JSON-LD import.
import { ChevronRight, Upload } from "lucide-react";
import { useState } from "react";
import { Link, useParams } from "react-router";
import { typesOf } from "../../model";
import { BackLink, Button, useAfter } from "../../ui";
import { ImportDialog } from "./ImportDialog";
import { itemsOf, pluralOf, useSite } from "./useSite";

export function ContentOverview() {
  const { siteId = "" } = useParams();
  const view = useSite(siteId);
  const slow = useAfter(150);
  const base = `/sites/${encodeURIComponent(siteId)}`;
  const types = typesOf(view.model);
  const items = itemsOf(view.docs);
  const ready = view.docs !== undefined && view.model !== undefined;
  const [importing, setImporting] = useState(false);
  return (
    <section className="screen" aria-labelledby="content-title">
      <BackLink to={base}>Overview</BackLink>
      <header className="screen-header">
        <h1 id="content-title">Content</h1>
        <div className="actions">
          {/* A plan needs the site's documents and model: before they are loaded every item would look new. */}
          <Button disabled={!ready} onClick={() => setImporting(true)}>
            <Upload size={16} aria-hidden="true" />
            Import…
          </Button>
        </div>
      </header>
      {!ready ? (
        slow && <p className="muted screen-state">Loading…</p>
      ) : (
        <ul className="rows" aria-label="Types">
          {types.map((type) => {
            const count = items.filter((d) => d["@type"] === type["@id"]).length;
            return (
              <li key={type["@id"]} className="row">
                <Link className="row-main row-link" to={`${base}/${encodeURIComponent(type["@id"])}`}>
                  <span className="row-title">{pluralOf(type)}</span>
                  <span className="row-count">{count}</span>
                  <ChevronRight size={16} aria-hidden="true" />
                </Link>
              </li>
            );
          })}
        </ul>
      )}
      <ImportDialog
        open={importing}
        onOpenChange={setImporting}
        target={{
          siteId,
          modelId: typeof view.site?.ontology === "string" ? view.site.ontology : undefined,
          model: view.model,
          docs: view.docs ?? [],
          language: view.language,
          defaultLanguage: view.defaultLanguage,
        }}
      />
    </section>
  );
}
