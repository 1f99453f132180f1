import { describe, expect, it } from "vitest";
import { doorCheckSummary, type DoorCheck } from "./doorCheck";
import { inboxMembers } from "./inbox";
import { n3Patch } from "./n3Patch";
import { earliestReceivedAt, enquiryRecord, findResponseNode, readValue } from "./records";

const PS = "https://vocab.kelvane.app/vocab/professional-services/#";
const INBOX = "https://pod.example/driftmark-inbox/site/";

describe("the N3 Patch of a response", () => {
  it("deletes and inserts statements about the node, escaping literals", () => {
    expect(
      n3Patch("urn:uuid:1", [{ field: "status", value: "replied" }], [
        { field: "note", value: 'say "hi"\\\r\n\t' },
        { field: "receivedAt", value: "2026-01-02T03:04:05.000Z" },
      ]),
    ).toBe(
      [
        "@prefix solid: <http://www.w3.org/ns/solid/terms#>.",
        `@prefix ps: <${PS}>.`,
        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#>.",
        "",
        "_:patch a solid:InsertDeletePatch;",
        '    solid:deletes { <urn:uuid:1> ps:status "replied" . };',
        '    solid:inserts { <urn:uuid:1> ps:note "say \\"hi\\"\\\\\\r\\n\\t" . <urn:uuid:1> ps:receivedAt "2026-01-02T03:04:05.000Z"^^xsd:dateTime . };',
        "    .",
        "",
      ].join("\n"),
    );
  });

  it("leaves out an empty clause, and keeps a hostile subject inside its brackets", () => {
    const patch = n3Patch("https://x/a> ps:status \"x\" . <b", [], [{ field: "status", value: "archived" }]);
    expect(patch).not.toContain("solid:deletes");
    expect(patch).toContain('<https://x/a%3E%20ps:status%20%22x%22%20.%20%3Cb> ps:status "archived" .');
  });
});

describe("the members of an inbox", () => {
  it.each([
    ["JSON-LD as the server lists it", JSON.stringify([{ "@id": INBOX, "http://www.w3.org/ns/ldp#contains": [{ "@id": `${INBOX}a` }, { "@id": `${INBOX}b` }] }])],
    ["a compacted object with strings", JSON.stringify({ "@id": "", "ldp:contains": ["a", `${INBOX}b`] })],
    ["Turtle", `@prefix ldp: <http://www.w3.org/ns/ldp#>.\n<a> a ldp:Resource.\n<> ldp:contains <a>, <${INBOX}b>.\n`],
    ["Turtle with the full IRI and a dot inside names", `<> <http://www.w3.org/ns/ldp#contains> <a>;\n <http://purl.org/dc/terms/modified> "x".\n<> <http://www.w3.org/ns/ldp#contains> <b> .`],
  ])("are read from %s", (_, body) => {
    expect(inboxMembers(INBOX, body)).toEqual([`${INBOX}a`, `${INBOX}b`]);
  });

  it("leave out sub-containers, repeats, and anything outside the inbox", () => {
    expect(inboxMembers(INBOX, `<> ldp:contains <sub/>, <a.json>, <a.json>, <https://elsewhere.example/x>, <../other> .`)).toEqual([`${INBOX}a.json`]);
  });
});

describe("a response node", () => {
  it.each([
    ["a short type", { "@type": "Enquiry", name: "A" }, { "@type": "Enquiry", name: "A" }],
    ["the first response in a graph", { "@graph": [{ "@type": "Post" }, { "@type": ["x", `${PS}Submission`], [`${PS}name`]: "B" }] }, { "@type": ["x", `${PS}Submission`], name: "B" }],
    ["expanded keys of another model", [{ "@type": [`${PS}Enquiry`], "https://vocab.kelvane.app/vocab/microblog/#body": [{ "@value": "C" }] }], { "@type": [`${PS}Enquiry`], body: [{ "@value": "C" }] }],
  ])("is found with %s", (_, json, node) => {
    expect(findResponseNode(json)).toEqual(node);
  });

  it.each([
    ["another type", { "@type": "Post" }],
    ["a type under another vocabulary", { "@type": "https://other.example/#Enquiry" }],
    ["no object", "Enquiry"],
    ["null", null],
  ])("is not found in %s", (_, json) => {
    expect(findResponseNode(json)).toBeUndefined();
  });
});

describe("reading a value", () => {
  it.each<[unknown, unknown]>([
    [undefined, undefined],
    [null, undefined],
    [[], undefined],
    [[[{ "@value": "deep" }], "b"], "deep"],
    [{ "@value": 3 }, 3],
    [{ "@id": "x" }, undefined],
    [false, false],
  ])("%j reads as %j", (value, read) => {
    expect(readValue(value)).toEqual(read);
  });

  it("takes the earliest received time, by time and not by text", () => {
    expect(earliestReceivedAt({ receivedAt: ["2026-03-01T00:00:00Z", { "@value": "2026-02-01T00:00:00+05:00" }, "not a time"] })).toBe(
      "2026-02-01T00:00:00+05:00",
    );
    expect(earliestReceivedAt({})).toBeUndefined();
  });
});

describe("an enquiry record", () => {
  it("reads an enquiry's fields and its regarding ids", () => {
    const record = enquiryRecord(
      `${INBOX}a`,
      { "@type": "Enquiry", name: [{ "@value": "Ada" }], email: "ada@example.org", regarding: ["svc-1", { "@id": "ev-2" }, "", { x: 1 }], consent: true },
      "2026-01-01T00:00:00.000Z",
      "replied",
    );
    expect(record).toEqual({
      url: `${INBOX}a`,
      receivedAt: "2026-01-01T00:00:00.000Z",
      status: "replied",
      fields: { name: "Ada", email: "ada@example.org", consent: true, regarding: ["svc-1", "ev-2"] },
    });
  });

  it("keeps a form response's values, lists as texts, empties left out", () => {
    const record = enquiryRecord(
      `${INBOX}b`,
      {
        "@id": "urn:uuid:1",
        "@type": "Submission",
        sourceForm: { "@id": "form-1" },
        sentAt: "2026-01-01",
        sourcePage: "https://site.example/",
        consent: true,
        status: "archived",
        colours: ["red", { "@value": "blue" }, { "@id": "green" }, ""],
        single: [{ "@value": "one" }],
        blank: "",
        none: [],
        count: 2,
      },
      "2026-01-01T00:00:00.000Z",
    );
    expect(record.formId).toBe("form-1");
    expect(record.values).toEqual({ colours: ["red", "blue", "green"], single: "one", count: 2 });
  });
});

describe("the door check's summary", () => {
  const check = (steps: DoorCheck["steps"]): DoorCheck => ({ ok: false, steps, cleaned: false });
  it.each([
    [[{ step: "post", status: 0, ok: false }, { step: "get-container", status: 200, ok: false }, { step: "owner-list", status: 200, ok: true }], "post → error, get-container → 200"],
    [[{ step: "cleanup", status: 500, ok: false }], "the pod didn't behave as required"],
    [[], "the pod didn't behave as required"],
  ])("of %j reads %s", (steps, text) => {
    expect(doorCheckSummary(check(steps))).toBe(text);
  });
});
