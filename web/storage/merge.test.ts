import { describe, expect, it } from "vitest";
import type { ConflictPlan } from "../store";
import { applyChoices, type Clash, type Doc, mergeSettings, mergeSiteLists, sameJson, sitePlan, threeWay } from "./merge";

const hasUnderscored = (doc: Doc) => Object.keys(doc).some((k) => k.startsWith("_"));

describe("sameJson", () => {
  it.each([
    ["key order", { a: 1, b: { c: 2, d: 3 } }, { b: { d: 3, c: 2 }, a: 1 }, true],
    ["array order", [1, 2], [2, 1], false],
    ["objects inside arrays", [{ a: 1, b: 2 }], [{ b: 2, a: 1 }], true],
    ["null is not missing", null, undefined, false],
    ["missing equals missing", undefined, undefined, true],
    ["number is not its string", 1, "1", false],
    ["a member that is undefined is as if absent", { a: 1, b: undefined }, { a: 1 }, true],
    ["a member named __proto__ is data", JSON.parse('{"m": {"__proto__": 1}}'), { m: {} }, false],
  ])("%s", (_name, a, b, same) => {
    expect(sameJson(a, b)).toBe(same);
  });
});

describe("threeWay", () => {
  it.each<[string, Doc | null | undefined, Doc, Doc, Doc, string[]]>([
    ["equal values keep mine", { x: 1 }, { x: 2 }, { x: 2 }, { x: 2 }, []],
    ["only theirs changed", { x: 1 }, { x: 1 }, { x: 2 }, { x: 2 }, []],
    ["only mine changed", { x: 1 }, { x: 2 }, { x: 1 }, { x: 2 }, []],
    ["both changed differently", { x: 1 }, { x: 2 }, { x: 3 }, { x: 2 }, ["x"]],
    ["no ancestor, different values", null, { x: 2 }, { x: 3 }, { x: 2 }, ["x"]],
    ["no ancestor (undefined), different values", undefined, { x: 2 }, { x: 3 }, { x: 2 }, ["x"]],
    ["theirs deleted an unchanged member", { x: 1 }, { x: 1 }, {}, {}, []],
    ["mine deleted an unchanged member", { x: 1 }, {}, { x: 1 }, {}, []],
    ["both deleted", { x: 1 }, {}, {}, {}, []],
    ["theirs deleted what mine changed", { x: 1 }, { x: 2 }, {}, { x: 2 }, ["x"]],
    ["mine deleted what theirs changed", { x: 1 }, {}, { x: 2 }, {}, ["x"]],
    ["theirs added a member the ancestor lacked", { y: 0 }, { y: 0 }, { y: 0, x: 1 }, { y: 0, x: 1 }, []],
    ["added on one side without an ancestor", null, { x: 1 }, {}, { x: 1 }, ["x"]],
    ["both added the same", {}, { x: [1] }, { x: [1] }, { x: [1] }, []],
    ["key order inside values is no change", { x: { a: 1, b: 2 } }, { x: { b: 2, a: 1 } }, { x: { a: 1, b: 3 } }, { x: { a: 1, b: 3 } }, []],
    ["array order is a change", { x: [1, 2] }, { x: [2, 1] }, { x: [1, 2, 3] }, { x: [2, 1] }, ["x"]],
    [
      "members beginning with _ are left out",
      { _rev: "1-a", x: 1 },
      { _id: "d", _rev: "2-b", x: 1 },
      { _rev: "2-c", _deleted: true, x: 2 },
      { x: 2 },
      [],
    ],
  ])("%s", (_name, base, mine, theirs, merged, clashes) => {
    const before = JSON.stringify([base, mine, theirs]);
    const result = threeWay(base, mine, theirs);
    expect(result.merged).toStrictEqual(merged);
    expect(result.clashes).toStrictEqual(clashes);
    expect(JSON.stringify([base, mine, theirs])).toBe(before);
  });

  it("leaves a member named __proto__ out like any _ member, without touching the prototype", () => {
    const mine = JSON.parse('{"__proto__": {"a": 1}, "x": 1}') as Doc;
    const theirs = JSON.parse('{"__proto__": {"a": 2}, "x": 1}') as Doc;
    const { merged, clashes } = threeWay(null, mine, theirs);
    expect(clashes).toStrictEqual([]);
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(Object.keys(merged)).toStrictEqual(["x"]);
  });
});

const A = { "@id": "a", title: "A", ontology: "microblog" };
const B = { "@id": "b", title: "B", ontology: "microblog" };
const C = { "@id": "c", title: "C", ontology: "professional-services" };
const edited = (e: Doc, title: string) => ({ ...e, title });

describe("mergeSiteLists", () => {
  it.each<[string, unknown, unknown, unknown, unknown[]]>([
    ["one added a site, the other removed one", [B, C], [B, C, A], [C], [C, A]],
    ["an entry edited on theirs only takes the edit", [B], [B], [edited(B, "B2")], [edited(B, "B2")]],
    ["an entry edited on mine only keeps the edit", [B], [edited(B, "B1")], [B], [edited(B, "B1")]],
    ["an entry edited on both keeps mine", [B], [edited(B, "B1")], [edited(B, "B2")], [edited(B, "B1")]],
    ["ids in the order mine then theirs", [], [C, A], [B, A, C], [C, A, B]],
    ["without an ancestor nothing was removed", null, [A], [B], [A, B]],
    ["without an ancestor an entry on both sides keeps mine", null, [edited(A, "1")], [edited(A, "2")], [edited(A, "1")]],
    ["removed on theirs though edited on mine: removed", [A, B], [edited(A, "A1"), B], [B], [B]],
    ["non-list inputs are empty lists", "junk", { "@id": "a" }, [A], [A]],
    ["a missing side is an empty list", [A], undefined, [A, B], [B]],
    ["an id given twice on one side counts once", [], [A, edited(A, "again")], [], [A]],
    ["entries without an id are kept from mine only", [], [{ title: "x" }, A, { "@id": 7 }], [{ title: "y" }, B], [{ title: "x" }, A, { "@id": 7 }, B]],
  ])("%s", (_name, base, mine, theirs, expected) => {
    expect(mergeSiteLists(base, mine, theirs)).toStrictEqual(expected);
  });
});

describe("mergeSettings", () => {
  const config = (sites: unknown[], extra: Doc = {}): Doc => ({ "@id": "config", "@type": "Config", created: "2024-01-01T00:00:00Z", sites, ...extra });

  it("merges the site list by id where a plain merge would keep only the winner's list", () => {
    const base = config([B, C]);
    const winner = { ...config([B, C, A]), _id: "config", _rev: "3-w" };
    const other = config([C]);
    expect(mergeSettings({ winner, others: [{ doc: other, base }] })).toStrictEqual(config([C, A]));
  });

  it("merges every other version in turn, the winner's value on clashes", () => {
    const base = config([A], { theme: "light", lang: "en" });
    const winner = config([A, B], { theme: "dark", lang: "en" });
    const first = config([A], { theme: "sepia", lang: "en", agent: true });
    const second = config([], { theme: "light", lang: "nl" });
    const merged = mergeSettings({ winner, others: [{ doc: first, base }, { doc: second, base }] });
    // A was removed by the second device, B added by the winner.
    expect(merged).toStrictEqual(config([B], { theme: "dark", lang: "nl", agent: true }));
  });

  it("takes the list from a side when only that side has one", () => {
    const winner: Doc = { "@id": "config", "@type": "Config" };
    const other = config([A]);
    expect(mergeSettings({ winner, others: [{ doc: other, base: null }] }).sites).toStrictEqual([A]);
  });

  it("uses the site-list rule for the config document only", () => {
    const doc = (sites: unknown[]): Doc => ({ "@id": "prefs", sites });
    const merged = mergeSettings({ winner: doc([A]), others: [{ doc: doc([B]), base: doc([]) }] });
    expect(merged.sites).toStrictEqual([A]);
  });

  it("gives the winner without _ members when there is nothing else", () => {
    const winner: Doc = { _id: "config", _rev: "1-a", _conflicts: ["1-b"], "@id": "config", sites: [A] };
    const merged = mergeSettings({ winner, others: [{ doc: { _rev: "1-b", "@id": "config", sites: [A] }, base: null }] });
    expect(merged).toStrictEqual({ "@id": "config", sites: [A] });
    expect(mergeSettings({ winner, others: [] })).toStrictEqual({ "@id": "config", sites: [A] });
  });
});

const item = (fields: Doc): Doc => ({ "@id": "i1", "@type": "Post", ...fields });

describe("sitePlan", () => {
  it.each<[string, ConflictPlan, Doc, Pick<Clash, "field" | "mine" | "theirs" | "others" | "shown">[]]>([
    [
      "a language map edited in different languages merges",
      {
        winner: item({ title: { en: "Hello!", nl: "Hallo" } }),
        others: [{ doc: item({ title: { en: "Hello", nl: "Hallo!" } }), base: item({ title: { en: "Hello", nl: "Hallo" } }) }],
      },
      item({ title: { en: "Hello!", nl: "Hallo!" } }),
      [],
    ],
    [
      "a language added on each side merges",
      {
        winner: item({ title: { en: "Hi", de: "Servus" } }),
        others: [{ doc: item({ title: { en: "Hi", nl: "Hoi" } }), base: item({ title: { en: "Hi", fr: "Salut" } }) }],
      },
      item({ title: { en: "Hi", de: "Servus", nl: "Hoi" } }),
      [],
    ],
    [
      "language maps of lists merge",
      {
        winner: item({ tags: { en: ["a", "b"], nl: ["x"] } }),
        others: [{ doc: item({ tags: { en: ["a"], nl: ["x", "y"] } }), base: item({ tags: { en: ["a"], nl: ["x"] } }) }],
      },
      item({ tags: { en: ["a", "b"], nl: ["x", "y"] } }),
      [],
    ],
    [
      "the same language edited on both sides clashes",
      {
        winner: item({ title: { en: "Mine", nl: "Hallo" } }),
        others: [{ doc: item({ title: { en: "Theirs", nl: "Hallo" } }), base: item({ title: { en: "Hello", nl: "Hallo" } }) }],
      },
      item({ title: { en: "Mine", nl: "Hallo" } }),
      [{ field: "title", mine: { en: "Mine", nl: "Hallo" }, theirs: { en: "Theirs", nl: "Hallo" }, others: [], shown: "mine" }],
    ],
    [
      "maps merge without an ancestor when the ancestor's value is plain",
      {
        winner: item({ title: { en: "Hello", nl: "Hallo" } }),
        others: [{ doc: item({ title: { en: "Hi", nl: "Hallo" } }), base: item({ title: "Hello" }) }],
      },
      item({ title: { en: "Hello", nl: "Hallo" } }),
      [{ field: "title", mine: { en: "Hello", nl: "Hallo" }, theirs: { en: "Hi", nl: "Hallo" }, others: [], shown: "mine" }],
    ],
    [
      "a plain value against a language map clashes",
      {
        winner: item({ title: "Hello there" }),
        others: [{ doc: item({ title: { en: "Hello", nl: "Hallo" } }), base: item({ title: "Hello" }) }],
      },
      item({ title: "Hello there" }),
      [{ field: "title", mine: "Hello there", theirs: { en: "Hello", nl: "Hallo" }, others: [], shown: "mine" }],
    ],
    [
      "an object that is not a language map is not merged inside",
      {
        winner: item({ image: { url: "a.png", size: { w: 2 } } }),
        others: [{ doc: item({ image: { url: "b.png", size: { w: 1 } } }), base: item({ image: { url: "a.png", size: { w: 1 } } }) }],
      },
      item({ image: { url: "a.png", size: { w: 2 } } }),
      [
        {
          field: "image",
          mine: { url: "a.png", size: { w: 2 } },
          theirs: { url: "b.png", size: { w: 1 } },
          others: [],
          shown: "mine",
        },
      ],
    ],
    [
      "a one-element list and its single value are the same",
      { winner: item({ tags: ["x"], n: 1 }), others: [{ doc: item({ tags: "x", n: 1 }), base: null }] },
      item({ tags: ["x"], n: 1 }),
      [],
    ],
    [
      "a single value takes the list form, so the other side's change wins",
      { winner: item({ tags: "x" }), others: [{ doc: item({ tags: ["x", "y"] }), base: item({ tags: ["x"] }) }] },
      item({ tags: ["x", "y"] }),
      [],
    ],
    [
      "a single value that differs from the list's only element stays a clash",
      { winner: item({ tags: "x" }), others: [{ doc: item({ tags: ["y"] }), base: null }] },
      item({ tags: "x" }),
      [{ field: "tags", mine: "x", theirs: ["y"], others: [], shown: "mine" }],
    ],
    [
      "without an ancestor different values clash",
      { winner: item({ body: "mine" }), others: [{ doc: item({ body: "theirs" }), base: null }] },
      item({ body: "mine" }),
      [{ field: "body", mine: "mine", theirs: "theirs", others: [], shown: "mine" }],
    ],
    [
      "a member deleted on the other side while edited here clashes with a missing value",
      { winner: item({ body: "edited" }), others: [{ doc: item({}), base: item({ body: "old" }) }] },
      item({ body: "edited" }),
      [{ field: "body", mine: "edited", theirs: undefined, others: [], shown: "mine" }],
    ],
    [
      "three leaves on one field list the extra value once",
      {
        winner: item({ body: "w" }),
        others: [
          { doc: item({ body: "one" }), base: item({ body: "b" }) },
          { doc: item({ body: "two" }), base: item({ body: "b" }) },
          { doc: item({ body: "two" }), base: null },
          { doc: item({ body: "one" }), base: null },
          { doc: item({ body: "w" }), base: item({ body: "b" }) },
        ],
      },
      item({ body: "w" }),
      [{ field: "body", mine: "w", theirs: "one", others: ["two"], shown: "mine" }],
    ],
    [
      "shown is theirs when an earlier version moved the merge away from the winner",
      {
        winner: item({ body: "w" }),
        others: [
          { doc: item({ body: "first" }), base: item({ body: "w" }) },
          { doc: item({ body: "w" }), base: item({ body: "b" }) },
        ],
      },
      item({ body: "first" }),
      [{ field: "body", mine: "first", theirs: "w", others: [], shown: "theirs" }],
    ],
    [
      "shown is the index of the winner's value among the others",
      {
        winner: item({ body: "w" }),
        others: [
          { doc: item({ body: "first" }), base: item({ body: "w" }) },
          { doc: item({ body: "second" }), base: item({ body: "b" }) },
          { doc: item({ body: "third" }), base: null },
          { doc: item({ body: "w" }), base: null },
        ],
      },
      item({ body: "first" }),
      [{ field: "body", mine: "first", theirs: "second", others: ["third", "w"], shown: 1 }],
    ],
    [
      "shown is absent when no listed value is the winner's",
      {
        winner: item({ body: "w" }),
        others: [
          { doc: item({ body: "first" }), base: item({ body: "w" }) },
          { doc: item({ body: "second" }), base: null },
        ],
      },
      item({ body: "first" }),
      [{ field: "body", mine: "first", theirs: "second", others: [] }],
    ],
    [
      "shown finds the winner's single value in its list form",
      {
        winner: item({ tags: "x" }),
        others: [
          { doc: item({ tags: ["x"] }), base: null },
          { doc: item({ tags: "z" }), base: null },
        ],
      },
      item({ tags: ["x"] }),
      [{ field: "tags", mine: ["x"], theirs: "z", others: [], shown: "mine" }],
    ],
  ])("%s", (_name, conflicts, merged, clashes) => {
    const before = JSON.stringify(conflicts);
    const plan = sitePlan(conflicts);
    expect(plan.merged).toStrictEqual(merged);
    expect(plan.clashes).toStrictEqual(clashes);
    expect(JSON.stringify(conflicts)).toBe(before);
  });

  it("leaves _ members out of the plan and its clashes", () => {
    const plan = sitePlan({
      winner: item({ _id: "i1", _rev: "3-a", body: "w", _attachments: {} }),
      others: [{ doc: item({ _rev: "3-b", _deleted: true, body: "t" }), base: item({ _rev: "2-x", body: "b", _extra: 1 }) }],
    });
    expect(hasUnderscored(plan.merged)).toBe(false);
    expect(plan.clashes.map((c) => c.field)).toStrictEqual(["body"]);
    expect(hasUnderscored(applyChoices(plan, { body: "theirs" }))).toBe(false);
  });
});

describe("applyChoices", () => {
  const plan = sitePlan({
    winner: item({ title: "w", body: "w", summary: "w", note: "w" }),
    others: [
      { doc: item({ title: "t1", body: "t1", summary: "t1" }), base: item({ title: "b", body: "b", summary: "b", note: "b" }) },
      { doc: item({ title: "t2", body: "t2", summary: "t2", note: "t2" }), base: null },
    ],
  });

  it("lists the clashes the choices are made on", () => {
    expect(plan.clashes.map((c) => [c.field, c.mine, c.theirs, c.others])).toStrictEqual([
      ["title", "w", "t1", ["t2"]],
      ["body", "w", "t1", ["t2"]],
      ["summary", "w", "t1", ["t2"]],
      ["note", "w", undefined, ["t2"]],
    ]);
  });

  it.each<[string, Record<string, number | "mine" | "theirs">, Doc]>([
    ["no choices keep mine", {}, item({ title: "w", body: "w", summary: "w", note: "w" })],
    [
      "theirs, an index and mine",
      { title: "theirs", body: 0, summary: "mine" },
      item({ title: "t1", body: "t2", summary: "w", note: "w" }),
    ],
    ["a chosen missing value removes the member", { note: "theirs" }, item({ title: "w", body: "w", summary: "w" })],
    ["an index past the others keeps mine", { title: 1, body: -1, summary: 0.5 }, item({ title: "w", body: "w", summary: "w", note: "w" })],
    ["a choice for a field without a clash changes nothing", { "@type": "theirs" }, item({ title: "w", body: "w", summary: "w", note: "w" })],
  ])("%s", (_name, choices, expected) => {
    const before = JSON.stringify(plan);
    expect(applyChoices(plan, choices)).toStrictEqual(expected);
    expect(JSON.stringify(plan)).toBe(before);
  });
});
