import { describe, expect, it } from "vitest";
import type { Clash } from "../../storage";
import { choiceKey, choiceOf, reviewChoices, shownValue } from "./reviewChoices";
import { syncLine } from "./syncLine";

describe("the sync status line", () => {
  const base = { otherAccount: null, syncStatus: null, serverAddress: "https://sync.example", signedIn: true } as const;

  it.each([
    ["another account's data wins over a status", { otherAccount: "https://bob.example/#me", syncStatus: "idle" }, { kind: "other-account", account: "https://bob.example/#me" }],
    ["idle", { syncStatus: "idle" }, { kind: "status", text: "Up to date." }],
    ["active", { syncStatus: "active" }, { kind: "status", text: "Syncing…" }],
    ["offline", { syncStatus: "offline" }, { kind: "status", text: "Can't reach the sync server. Changes are kept on this device and sent when it's back." }],
    ["stopped", { syncStatus: "stopped" }, { kind: "status", text: "Not everything is syncing; see the problems below." }],
    ["signed out with a server", { signedIn: false }, { kind: "text", text: "Sign in to sync." }],
    ["signed in without a status", {}, { kind: "text", text: "Not using a sync server." }],
    ["no server at all", { serverAddress: "", signedIn: false }, { kind: "text", text: "Not using a sync server." }],
  ] as const)("%s", (_name, change, line) => {
    expect(syncLine({ ...base, ...change })).toEqual(line);
  });
});

describe("the review's choices", () => {
  const clash = (over: Partial<Clash>): Clash => ({ field: "title", mine: "a", theirs: "b", others: [], ...over });

  it("letters mine, theirs and the further versions from A, marking the one shown now", () => {
    const options = reviewChoices(clash({ others: ["c", "d"], shown: 0 }));
    expect(options.map((o) => [o.choice, o.label, o.text])).toEqual([
      ["mine", "Version A", "a"],
      ["theirs", "Version B", "b"],
      [0, "Version C (shown now)", "c"],
      [1, "Version D", "d"],
    ]);
  });

  it.each([
    ["mine", ["Version A (shown now)", "Version B"]],
    ["theirs", ["Version A", "Version B (shown now)"]],
    ["nothing", ["Version A", "Version B"]],
  ] as const)("marks %s as shown now", (shown, labels) => {
    const given = shown === "nothing" ? undefined : shown;
    expect(reviewChoices(clash({ shown: given })).map((o) => o.label)).toEqual(labels);
  });

  it.each([
    ["a text as it is", "Hello <b>", "Hello <b>"],
    ["an empty text as it is", "", ""],
    ["a missing value", undefined, "(removed)"],
    ["a language map as indented JSON", { en: "Hi", nl: "Hoi" }, '{\n  "en": "Hi",\n  "nl": "Hoi"\n}'],
    ["a number as JSON", 3, "3"],
    ["null as JSON", null, "null"],
  ])("shows %s", (_name, value, text) => {
    expect(shownValue(value)).toBe(text);
  });

  it("turns radio values back into the choices they stand for", () => {
    for (const c of ["mine", "theirs", 0, 7] as const) expect(choiceOf(choiceKey(c))).toBe(c);
  });
});
