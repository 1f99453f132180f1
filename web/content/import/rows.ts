// An import plan as the import dialog lists it: sections of rows naming each
// document with its title and type, and each setting with its label and value.

import { fieldsOfType, graphNodes, hasType, humanise, type Field, type ModelDoc, type TypeNode } from "../../model";
import type { Doc } from "../../store";
import { displayTitle } from "../titles";
import { hasWork, type ImportPlan } from "./plan";

export const NOTHING_TO_IMPORT = "Nothing to import — everything in this graph is skipped.";

const MAX_VALUE = 48;

/** What the dialog reads of the site's model: every Type with its fields, and the fields' labels. */
export interface ImportModel {
  typeIds: string[];
  type(id: string): { node: TypeNode; fields: Field[] } | undefined;
  fieldLabel(id: string): string | undefined;
}

/** The model's Types (listed or not) with their Field nodes, read without framing. */
export function importModel(doc: ModelDoc | undefined): ImportModel {
  const nodes = graphNodes(doc);
  const fieldNodes = new Map(nodes.filter((n) => hasType(n, "Field") && typeof n["@id"] === "string").map((n) => [n["@id"] as string, n]));
  const types = new Map<string, { node: TypeNode; fields: Field[] }>();
  for (const node of nodes) {
    if (!hasType(node, "Type") || typeof node["@id"] !== "string" || types.has(node["@id"])) continue;
    const type = node as TypeNode;
    const entries = Array.isArray(type.fields) ? type.fields : type.fields === undefined ? [] : [type.fields];
    const withNodes = entries.map((e) => (typeof e === "string" ? (fieldNodes.get(e) ?? e) : e));
    types.set(type["@id"], { node: type, fields: fieldsOfType({ ...type, fields: withNodes }) });
  }
  return {
    typeIds: [...types.keys()],
    type: (id) => types.get(id),
    fieldLabel: (id) => {
      const node = fieldNodes.get(id);
      if (!node) return undefined;
      return typeof node.label === "string" && node.label !== "" ? node.label : humanise(id);
    },
  };
}

export interface ImportRow {
  /** A document's display title, or a setting's label. */
  label: string;
  /** "replaces …", a setting's value, or the reason a document is skipped. */
  detail?: string;
  /** The label of the document's type. */
  typeLabel?: string;
}

export interface ImportSection {
  heading: string;
  rows: ImportRow[];
}

export interface ImportView {
  model: ImportModel;
  language: string;
  defaultLanguage: string;
}

/** A value cut to fit one row: longer than 48 characters, its first 47 and "…". */
export function cutValue(text: string): string {
  const chars = Array.from(text);
  return chars.length > MAX_VALUE ? `${chars.slice(0, MAX_VALUE - 1).join("")}…` : text;
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** A setting's value as the dialog shows it: text as is, lists joined by ", ", else JSON; cut to fit. */
export function settingValueText(value: unknown): string {
  return cutValue(Array.isArray(value) ? value.map(textOf).join(", ") : textOf(value));
}

const OWN_LABELS: Record<string, string> = { defaultLanguage: "Default language", languages: "Languages" };

function settingLabel(name: string, model: ImportModel): string {
  return model.fieldLabel(name) ?? OWN_LABELS[name] ?? name;
}

function typeOfDoc(doc: Doc, model: ImportModel) {
  const types = (Array.isArray(doc["@type"]) ? doc["@type"] : [doc["@type"]]).filter((t): t is string => typeof t === "string");
  const known = types.find((t) => model.type(t) !== undefined);
  return known === undefined ? { id: types[0] } : { id: known, ...model.type(known)! };
}

function documentRow(doc: Doc, view: ImportView): { title: string; typeLabel: string | undefined } {
  const type = typeOfDoc(doc, view.model);
  const node = "node" in type ? type.node : undefined;
  const fields = "fields" in type ? type.fields : [];
  return {
    title: displayTitle(doc, node, fields, view.language, view.defaultLanguage),
    typeLabel: node ? node.label || node["@id"] : type.id,
  };
}

function section(heading: string, rows: ImportRow[]): ImportSection[] {
  return rows.length === 0 ? [] : [{ heading: `${heading} · ${rows.length}`, rows }];
}

/** The plan's sections in the dialog's order (empty ones left out), and the note when nothing would be written. */
export function importRows(plan: ImportPlan, view: ImportView): { sections: ImportSection[]; nothing?: string } {
  const replaces = plan.replace.map(({ doc, existing }) => {
    const { title, typeLabel } = documentRow(doc, view);
    return { label: title, detail: `replaces ${documentRow(existing, view).title}`, typeLabel };
  });
  const news = plan.create.map((doc) => {
    const { title, typeLabel } = documentRow(doc, view);
    return { label: title, typeLabel };
  });
  const settings = Object.entries(plan.settings ?? {}).map(([name, value]) => ({
    label: settingLabel(name, view.model),
    detail: settingValueText(value),
  }));
  const skipped = plan.skipped.map(({ doc, reason }) => ({ label: documentRow(doc, view).title, detail: reason }));
  const sections = [
    ...section("Replaces", replaces),
    ...section("New", news),
    ...section("Settings", settings),
    ...section("Skipped", skipped),
  ];
  return hasWork(plan) ? { sections } : { sections, nothing: NOTHING_TO_IMPORT };
}
