// The items of one type of the active site.
import { Pencil, Plus } from "lucide-react";
import { startTransition, useEffect, useState, type ComponentType, type MouseEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { BackLink, Button, Tooltip } from "../../ui";
import type { Field, TypeNode } from "../../model";
import type { Doc } from "../../store";
import { newItemId } from "../ids";
import { displayTitle } from "../titles";
import { Framing } from "./Framing";
import { LanguageSwitcher } from "./LanguageSwitcher";
import { typeListSubtitle } from "../form";
import { itemsOf, labelOf, pluralOf, useFramedType, useSite } from "./useSite";

/** A note under the title that the build flow supplies. */
export type TypeNotice = ComponentType<{ siteId: string; typeId: string; plural: string }>;

export function TypeList({ Notice }: { Notice?: TypeNotice } = {}) {
  const { siteId = "", type: typeId = "" } = useParams();
  const navigate = useNavigate();
  const view = useSite(siteId);
  const framed = useFramedType(view.model, typeId);
  const base = `/sites/${encodeURIComponent(siteId)}`;
  const newItem = () => navigate(`${base}/${encodeURIComponent(typeId)}/${newItemId()}`);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "n") {
        e.preventDefault();
        newItem();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  return (
    <section className="screen" aria-labelledby="type-title">
      <BackLink to={`${base}/content`}>Content</BackLink>
      <Framing framed={view.docs ? framed : { state: "loading" }}>
        {() => {
          if (framed.state !== "ready") return null;
          const { type, fields } = framed;
          const items = itemsOf(view.docs).filter((d) => d["@type"] === typeId);
          const label = labelOf(type);
          return (
            <>
              <header className="screen-header">
                <h1 id="type-title">{type.pluralLabel || type["@id"]}</h1>
                <div className="actions">
                  <LanguageSwitcher siteId={siteId} languages={view.languages} language={view.language} />
                  <Tooltip text={`New ${label} (Ctrl+N)`}>
                    <Button kind="primary" onClick={newItem} aria-keyshortcuts="Control+N">
                      <Plus size={16} aria-hidden="true" />
                      New {label}
                    </Button>
                  </Tooltip>
                </div>
              </header>
              {Notice && <Notice siteId={siteId} typeId={typeId} plural={pluralOf(type)} />}
              {items.length === 0 ? (
                <p className="empty">No {pluralOf(type)} yet.</p>
              ) : (
                <ItemRows key={typeId} items={items} type={type} fields={fields} language={view.language} defaultLanguage={view.defaultLanguage} base={`${base}/${encodeURIComponent(typeId)}`} />
              )}
              <footer className="screen-footer">
                {items.length} {items.length === 1 ? label : pluralOf(type)}
              </footer>
            </>
          );
        }}
      </Framing>
    </section>
  );
}

// The first screenful of rows paints at once; the rest follow in a transition
// that input can interrupt.
const FIRST_ROWS = 40;

function ItemRows({
  items,
  type,
  fields,
  language,
  defaultLanguage,
  base,
}: {
  items: Doc[];
  type: TypeNode;
  fields: Field[];
  language: string;
  defaultLanguage: string;
  base: string;
}) {
  const navigate = useNavigate();
  const [limit, setLimit] = useState(FIRST_ROWS);
  useEffect(() => {
    if (items.length > limit) startTransition(() => setLimit(Infinity));
  }, [items.length, limit]);
  // Rows hold plain links and the list follows them, so a thousand rows carry no router hooks.
  const follow = (e: MouseEvent<HTMLElement>) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
    const href = (e.target as Element).closest("a[href]")?.getAttribute("href");
    if (!href?.startsWith("/")) return;
    e.preventDefault();
    navigate(href);
  };
  return (
    <ul className="rows" aria-label={pluralOf(type)} onClick={follow}>
      {items.slice(0, limit).map((doc) => {
        const id = String(doc["@id"]);
        const title = displayTitle(doc, type, fields, language, defaultLanguage);
        const subtitle = typeListSubtitle(doc, fields, language, defaultLanguage);
        const to = `${base}/${encodeURIComponent(id)}`;
        return (
          <li key={id} className="row">
            <div className="row-main">
              <a className="row-title stretched" href={to} aria-label={`View ${title}`}>
                {title}
              </a>
              {subtitle && <span className="row-subtitle">{subtitle}</span>}
            </div>
            {doc.draft === true && <DraftBadge />}
            {/* A list holds a thousand rows: the native tooltip costs them nothing. */}
            <a className="icon-button" href={`${to}?edit`} aria-label={`Edit ${title}`} title="Edit">
              <Pencil size={16} aria-hidden="true" />
            </a>
          </li>
        );
      })}
    </ul>
  );
}

export function DraftBadge() {
  return (
    <Tooltip text="Excluded from builds">
      <span className="badge" tabIndex={0}>
        Draft
      </span>
    </Tooltip>
  );
}
