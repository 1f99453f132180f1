// Documents that came back from the pod or an import may name a field by its
// full IRI; callers only ever see the short name, and updates move the value
// there so stored documents converge on short names.

import { settings } from "../host";

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

let compiled: { origin: string; pattern: RegExp } | undefined;

// Made once per origin: listings test every key of every document.
function fullIriPattern(): RegExp {
  const origin = settings().vocabularyOrigin.replace(/\/+$/, "");
  if (compiled?.origin !== origin) compiled = { origin, pattern: new RegExp(`^${escaped(origin)}/vocab/[^/#]+/#([^/#]+)$`) };
  return compiled.pattern;
}

/** The short field name a full-IRI key stands for, or undefined for any other key. */
export function fieldOfFullIri(key: string): string | undefined {
  return fullIriPattern().exec(key)?.[1];
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Each full-IRI key with the short name it stands for. */
function longKeys(doc: Record<string, unknown>): [string, string][] {
  const pattern = fullIriPattern();
  const out: [string, string][] = [];
  for (const key of Object.keys(doc)) {
    const field = pattern.exec(key)?.[1];
    if (field !== undefined) out.push([key, field]);
  }
  return out;
}

/** The document as callers see it: full-IRI keys folded into their short names. */
export function foldFullIriKeys<T extends Record<string, unknown>>(doc: T): T {
  const long = longKeys(doc);
  if (long.length === 0) return doc;
  const out: Record<string, unknown> = { ...doc };
  for (const [key] of long) delete out[key];
  for (const [key, field] of long) {
    if (!present(out[field]) && present(doc[key])) out[field] = doc[key];
  }
  return out as T;
}

/**
 * The members an update writes before its own: null under every full-IRI key,
 * and that key's value under the short name when the short one is empty.
 */
export function longKeyMigration(current: Record<string, unknown>): Record<string, unknown> {
  const members: Record<string, unknown> = {};
  for (const [key, field] of longKeys(current)) {
    members[key] = null;
    if (!present(current[field]) && !present(members[field]) && present(current[key])) members[field] = current[key];
  }
  return members;
}
