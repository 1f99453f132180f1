// The display titles of a site's items for pickers and chips: each type of
// the model is framed once per model document, then titles follow the items.
import { useEffect, useMemo, useState } from "react";
import { useParams } from "react-router";
import { typesOf, type Field, type ModelDoc, type TypeNode } from "../../model";
import { framedType } from "../framedTypes";
import { useSite } from "../screens/useSite";
import type { Doc } from "../../store";
import { displayTitle } from "../titles";

export interface ItemEntry {
  id: string;
  typeId: string;
  typeLabel: string;
  title: string;
}

export interface FramedTypes {
  types: Map<string, { type: TypeNode; fields: Field[] }>;
}

const typeOf = (doc: Doc) => (typeof doc["@type"] === "string" ? doc["@type"] : Array.isArray(doc["@type"]) ? String(doc["@type"][0]) : "");

/** The framed types the documents use (and the model lists), keyed by type id; empty until framed. */
export function useFramedTypes(model: ModelDoc | undefined, docs: readonly Doc[]): FramedTypes["types"] {
  const wanted = useMemo(() => {
    const ids = new Set(model ? typesOf(model).map((t) => t["@id"]) : []);
    for (const d of docs) if (typeOf(d) && typeOf(d) !== "Config") ids.add(typeOf(d));
    return [...ids].sort().join("\n");
  }, [model, docs]);
  const [types, setTypes] = useState<{ model?: ModelDoc; map: FramedTypes["types"] }>({ map: new Map() });
  useEffect(() => {
    if (!model) return;
    let live = true;
    const ids = wanted ? wanted.split("\n") : [];
    Promise.all(ids.map((id) => framedType(model, id).then((t) => [id, t] as const, () => undefined))).then((list) => {
      if (!live) return;
      setTypes({ model, map: new Map(list.filter((e): e is NonNullable<typeof e> => !!e)) });
    });
    return () => {
      live = false;
    };
  }, [model, wanted]);
  return types.model === model ? types.map : new Map();
}

/** Every item of the site (its site document left out) with its display title. */
export function itemEntries(docs: readonly Doc[], types: FramedTypes["types"], language: string, defaultLanguage: string): ItemEntry[] {
  return docs.flatMap((doc) => {
    const typeId = typeOf(doc);
    if (typeof doc["@id"] !== "string" || typeId === "Config") return [];
    const framedType = types.get(typeId);
    const type = framedType?.type ?? { "@id": typeId };
    return [
      {
        id: doc["@id"],
        typeId,
        typeLabel: (framedType?.type.label as string | undefined) || typeId,
        title: displayTitle(doc, type as { "@id": string; label?: string }, framedType?.fields ?? [], language, defaultLanguage),
      },
    ];
  });
}

/** Every item of the routed site with its current title, and the model's listed types, for pickers. */
export function useSiteItems() {
  const { siteId = "" } = useParams();
  const view = useSite(siteId);
  const docs = view.docs ?? [];
  const types = useFramedTypes(view.model, docs);
  const entries = useMemo(() => itemEntries(docs, types, view.language, view.defaultLanguage), [docs, types, view.language, view.defaultLanguage]);
  const listed = useMemo(() => (view.model ? typesOf(view.model).map((t) => ({ id: t["@id"], label: t.label || t["@id"] })) : []), [view.model]);
  return { view, types, entries, listed, ready: !!view.model && types.size > 0 };
}
