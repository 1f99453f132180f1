// Merging the versions of a conflicted document: plain three-way merges, the
// site list's merge by id, and the review plan of a site store's documents.
// Pure functions over JSON values; inputs are never changed.

import type { ConflictPlan } from "../store";

export type Doc = Record<string, unknown>;

type Obj = Record<string, unknown>;

function isObject(v: unknown): v is Obj {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

// Documents come from JSON, where "__proto__" is an ordinary member name: read
// and write own members only, so such a name neither reads the prototype nor
// replaces it.
function own(o: Obj | null | undefined, k: string): unknown {
  return o && Object.hasOwn(o, k) ? o[k] : undefined;
}

function put(o: Obj, k: string, v: unknown): void {
  Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
}

function sortedKeys(_key: string, value: unknown): unknown {
  if (!isObject(value)) return value;
  const out: Obj = {};
  for (const k of Object.keys(value).sort()) put(out, k, value[k]);
  return out;
}

/** Equality as JSON with object keys sorted (arrays keep their order). */
export function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a, sortedKeys) === JSON.stringify(b, sortedKeys);
}

function withoutUnderscored(doc: Doc): Doc {
  const out: Doc = {};
  for (const k of Object.keys(doc)) if (!k.startsWith("_")) put(out, k, doc[k]);
  return out;
}

function memberNames(...docs: (Obj | null | undefined)[]): string[] {
  const names = new Set<string>();
  for (const d of docs) if (d) for (const k of Object.keys(d)) if (!k.startsWith("_")) names.add(k);
  return [...names];
}

/** Three-way merge of base (or none), mine, theirs over members not beginning with "_". */
export function threeWay(base: Doc | null | undefined, mine: Doc, theirs: Doc): { merged: Doc; clashes: string[] } {
  const merged: Doc = {};
  const clashes: string[] = [];
  const hasBase = base !== null && base !== undefined;
  for (const k of memberNames(mine, theirs, base)) {
    const m = own(mine, k);
    const t = own(theirs, k);
    const b = own(base, k);
    let result: unknown;
    if (sameJson(m, t)) result = m;
    else if (hasBase && sameJson(b, m)) result = t;
    else if (hasBase && sameJson(b, t)) result = m;
    else {
      result = m;
      clashes.push(k);
    }
    if (result !== undefined) put(merged, k, result);
  }
  return { merged, clashes };
}

function siteId(entry: unknown): string | undefined {
  const id = isObject(entry) ? own(entry, "@id") : undefined;
  return typeof id === "string" ? id : undefined;
}

function byId(list: unknown): Map<string, unknown> {
  const out = new Map<string, unknown>();
  if (!Array.isArray(list)) return out;
  for (const entry of list) {
    const id = siteId(entry);
    if (id !== undefined && !out.has(id)) out.set(id, entry);
  }
  return out;
}

/**
 * The site-list rule (entries are objects with "@id"). Entries without a
 * string "@id" cannot be matched across versions: mine keeps them where they
 * stand, theirs' are dropped.
 */
export function mergeSiteLists(base: unknown, mine: unknown, theirs: unknown): unknown[] {
  const b = byId(base);
  const m = byId(mine);
  const t = byId(theirs);
  const out: unknown[] = [];
  const seen = new Set<string>();
  const take = (id: string) => {
    seen.add(id);
    const mv = m.get(id);
    const tv = t.get(id);
    if (mv !== undefined && tv !== undefined) out.push(sameJson(mv, b.get(id)) ? tv : mv);
    // On one side only: the other side removed it when the ancestor had it.
    else if (!b.has(id)) out.push(mv ?? tv);
  };
  for (const entry of Array.isArray(mine) ? mine : []) {
    const id = siteId(entry);
    if (id === undefined) out.push(entry);
    else if (!seen.has(id)) take(id);
  }
  for (const id of t.keys()) if (!seen.has(id)) take(id);
  return out;
}

/** Settings store: every other version merged into the winner, winner's value on clashes; the `config` document merges `sites` by the site-list rule. */
export function mergeSettings(conflicts: ConflictPlan): Doc {
  let merged = withoutUnderscored(conflicts.winner);
  for (const { doc, base } of conflicts.others) {
    const next = threeWay(base, merged, doc).merged;
    const isConfig = own(merged, "@id") === "config" || own(doc, "@id") === "config";
    if (isConfig && (Object.hasOwn(merged, "sites") || Object.hasOwn(doc, "sites"))) {
      put(next, "sites", mergeSiteLists(own(base, "sites"), own(merged, "sites"), own(doc, "sites")));
    }
    merged = next;
  }
  return merged;
}

export type Choice = "mine" | "theirs" | number;

export interface Clash {
  field: string;
  mine: unknown;
  theirs: unknown;
  others: unknown[];
  shown?: Choice;
}

export interface SitePlan {
  merged: Doc;
  clashes: Clash[];
}

function unwrapped(v: unknown): unknown {
  return Array.isArray(v) && v.length === 1 ? v[0] : v;
}

/**
 * One field written as "x" on one device and ["x"] on another is the same
 * value: the single value takes the array form, so the two compare equal.
 */
function normalise(docs: (Doc | null | undefined)[]): (Doc | null | undefined)[] {
  const out = docs.map((d) => (d ? { ...d } : d));
  for (const k of memberNames(...docs)) {
    const values = out.map((d) => own(d, k));
    const arrays = values.filter(Array.isArray);
    if (arrays.length === 0) continue;
    values.forEach((v, i) => {
      if (v === undefined || Array.isArray(v)) return;
      const match = arrays.find((a) => sameJson(unwrapped(a), v));
      if (match !== undefined) put(out[i] as Doc, k, match);
    });
  }
  return out;
}

/** A language map: an object whose values are all none, strings or arrays. */
function isLanguageMap(v: unknown): v is Doc {
  return isObject(v) && Object.values(v).every((x) => x === null || x === undefined || typeof x === "string" || Array.isArray(x));
}

function shownFor(clash: Clash, held: unknown): Choice | undefined {
  const candidates: [Choice, unknown][] = [
    ["mine", clash.mine],
    ["theirs", clash.theirs],
    ...clash.others.map((v, i): [Choice, unknown] => [i, v]),
  ];
  // The winner may hold the single-value form of what the plan shows as an array.
  const hit =
    candidates.find(([, v]) => sameJson(v, held)) ?? candidates.find(([, v]) => sameJson(unwrapped(v), unwrapped(held)));
  return hit?.[0];
}

/** Site store: the plan for review. */
export function sitePlan(conflicts: ConflictPlan): SitePlan {
  let merged = withoutUnderscored(conflicts.winner);
  const clashes: Clash[] = [];
  for (const { doc, base } of conflicts.others) {
    const [mine, theirs, ancestor] = normalise([merged, doc, base]) as [Doc, Doc, Doc | null | undefined];
    const result = threeWay(ancestor, mine, theirs);
    merged = result.merged;
    for (const field of result.clashes) {
      const m = own(mine, field);
      const t = own(theirs, field);
      if (isLanguageMap(m) && isLanguageMap(t)) {
        const b = own(ancestor, field);
        const sub = threeWay(isLanguageMap(b) ? b : null, m, t);
        if (sub.clashes.length === 0) {
          put(merged, field, sub.merged);
          continue;
        }
      }
      const listed = clashes.find((c) => c.field === field);
      if (!listed) clashes.push({ field, mine: m, theirs: t, others: [] });
      else if (![listed.mine, listed.theirs, ...listed.others].some((v) => sameJson(v, t))) listed.others.push(t);
    }
  }
  for (const clash of clashes) {
    const shown = shownFor(clash, own(conflicts.winner, clash.field));
    if (shown !== undefined) clash.shown = shown;
  }
  return { merged, clashes };
}

function chosen(clash: Clash, choice: Choice | undefined): unknown {
  if (choice === "theirs") return clash.theirs;
  // An index that names no other value is no choice at all: it keeps mine
  // rather than removing the member.
  if (typeof choice === "number" && Number.isInteger(choice) && choice >= 0 && choice < clash.others.length) {
    return clash.others[choice];
  }
  return clash.mine;
}

/** The merged document after the user's choices (missing choice = "mine"; a chosen value that is missing removes the member). */
export function applyChoices(plan: SitePlan, choices: Record<string, Choice>): Doc {
  const out: Doc = { ...plan.merged };
  for (const clash of plan.clashes) {
    const value = chosen(clash, own(choices, clash.field) as Choice | undefined);
    if (value === undefined) delete out[clash.field];
    else put(out, clash.field, value);
  }
  return out;
}
