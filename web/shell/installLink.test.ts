import { describe, expect, it } from "vitest";
import { buildInstallLink, installPath, parseInstallLink } from "./installLink";

const WEB = "https://kelvane.app/install";
const MODEL = "https://models.example/cafe/versions.json";

describe("parsing install links", () => {
  it.each([
    ["the web base with a model", `${WEB}?ontology=${encodeURIComponent(MODEL)}`, { kind: "ontology", url: MODEL }],
    ["the application base with a builder", `kelvane://install?builder=${encodeURIComponent("https://b.example/m.json")}`, { kind: "builder", url: "https://b.example/m.json" }],
    ["a value it normalises", `${WEB}?ontology=HTTPS://Models.Example/a/../b.json`, { kind: "ontology", url: "https://models.example/b.json" }],
    ["both kinds", `${WEB}?ontology=${MODEL}&builder=${MODEL}`, undefined],
    ["neither kind", `${WEB}?other=${MODEL}`, undefined],
    ["an http value", `${WEB}?ontology=http://models.example/a.json`, undefined],
    ["a value that is no URL", `${WEB}?ontology=models`, undefined],
    ["a trailing slash after /install", `${WEB}/?ontology=${MODEL}`, undefined],
    ["another host", `https://kelvane.example/install?ontology=${MODEL}`, undefined],
    ["plain http on the right host", `http://kelvane.app/install?ontology=${MODEL}`, undefined],
    ["another path of the scheme", `kelvane://open?ontology=${MODEL}`, undefined],
    ["no URL at all", "install me", undefined],
  ])("%s", (_, text, want) => {
    expect(parseInstallLink(text, WEB)).toEqual(want);
  });
});

describe("building install links", () => {
  it("sets the kind's parameter on the web base, and the link parses back", () => {
    const link = buildInstallLink({ kind: "builder", url: "https://b.example/m.json?v=1&x=2" }, WEB);
    expect(link).toBe(`${WEB}?builder=${encodeURIComponent("https://b.example/m.json?v=1&x=2")}`);
    expect(parseInstallLink(link, WEB)).toEqual({ kind: "builder", url: "https://b.example/m.json?v=1&x=2" });
  });

  it.each(["ontology", "builder"] as const)("refuses a %s record without a URL", (kind) => {
    expect(() => buildInstallLink({ kind, url: "" }, WEB)).toThrow(
      `an install link needs an ontology or builder URL (${kind} is empty)`,
    );
  });

  it("opens the Install screen with the URL encoded", () => {
    expect(installPath({ kind: "ontology", url: "https://m.example/a.json?x=1&y=2" })).toBe(
      "/install?ontology=https%3A%2F%2Fm.example%2Fa.json%3Fx%3D1%26y%3D2",
    );
  });
});
