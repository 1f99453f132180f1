// What every content screen reads of the routed site: its documents, model,
// languages and editing language, and one type framed with its fields.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { Field, ModelDoc, TypeNode } from "../../model";
import { framedType, framedTypeNow } from "../framedTypes";
import { modelDocument } from "../../registry";
import { messageOf, useStorageState } from "../../storage";
import type { Doc } from "../../store";
import { editingLanguage, siteLanguages, subscribeEditingLanguage } from "../languages";

export interface SiteView {
  siteId: string;
  /** Undefined until the routed site is the active one. */
  docs: Doc[] | undefined;
  site: Doc | undefined;
  model: ModelDoc | undefined;
  defaultLanguage: string;
  languages: string[];
  language: string;
}

function useEditingLanguage(siteId: string, defaultLanguage: string): string {
  return useSyncExternalStore(
    (notify) => subscribeEditingLanguage((id) => id === siteId && notify()),
    () => editingLanguage(siteId, defaultLanguage),
  );
}

export function useSite(siteId: string): SiteView {
  const { activeSite, config } = useStorageState();
  const docs = activeSite?.id === siteId ? activeSite.docs : undefined;
  const site = docs?.find((d) => d["@id"] === siteId && d["@type"] === "Config");
  const entry = (config?.sites as Doc[] | undefined)?.find((s) => s["@id"] === siteId);
  const modelId = (site?.ontology ?? entry?.ontology) as string | undefined;
  // Registration happens before the site list is re-read, so a changed config also brings a newly loaded model.
  const model = modelId ? modelDocument(modelId) : undefined;
  const { defaultLanguage, languages } = siteLanguages(site);
  const language = useEditingLanguage(siteId, defaultLanguage);
  return { siteId, docs, site, model, defaultLanguage, languages, language };
}

/** The site's items (its site document left out). */
export function itemsOf(docs: Doc[] | undefined): Doc[] {
  return (docs ?? []).filter((d) => d["@type"] !== "Config");
}

export type Framed = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; type: TypeNode; fields: Field[] };

/** A type of the model with its fields, framed again whenever the model changes (at once when framed before). */
export function useFramedType(model: ModelDoc | undefined, typeId: string): Framed {
  const [framed, setFramed] = useState<{ model: ModelDoc; typeId: string; result: Framed }>();
  useEffect(() => {
    if (!model || framedTypeNow(model, typeId)) return;
    let live = true;
    framedType(model, typeId).then(
      ({ type, fields }) => live && setFramed({ model, typeId, result: { state: "ready", type, fields } }),
      (err) => live && setFramed({ model, typeId, result: { state: "failed", message: messageOf(err) } }),
    );
    return () => {
      live = false;
    };
  }, [model, typeId]);
  return useMemo(() => {
    const known = model && framedTypeNow(model, typeId);
    if (known) return { state: "ready", ...known };
    return framed && framed.model === model && framed.typeId === typeId ? framed.result : { state: "loading" };
  }, [framed, model, typeId]);
}

export function pluralOf(type: TypeNode): string {
  return type.pluralLabel || type.label || type["@id"];
}

export function labelOf(type: TypeNode): string {
  return type.label || type["@id"];
}

const names = new Map<string, string>();

/** A language's name in English ("nl" gives "Dutch"); the tag itself when unknown. */
export function languageName(tag: string): string {
  let name = names.get(tag);
  if (name === undefined) {
    try {
      name = new Intl.DisplayNames(["en"], { type: "language" }).of(tag) ?? tag;
    } catch {
      name = tag;
    }
    names.set(tag, name);
  }
  return name;
}
