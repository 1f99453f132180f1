// The message handler and its tools over a content layer kept in a map: the
// tools' own tests and answers. The real content layer is exercised in
// agent.it.test.ts and in the application tests.
import { describe, expect, it } from "vitest";
import type { Doc } from "../store";
import type { AgentContent } from "./content";
import { handleMessage } from "./handler";
import { defineTool, toolSet } from "./tool";

const SITE_REQUIRED = 'site is required (the site id, e.g. "my-site")';
const ID_REQUIRED = "id is required (the item's @id)";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Sites in memory, with a record of every write. */
function memoryContent(sites: Record<string, Doc[]>, types: Record<string, string[]> = {}) {
  const writes: string[] = [];
  const docsOf = (siteId: string) => {
    const docs = sites[siteId];
    if (!docs) throw new Error(`${siteId} has no store`);
    return docs;
  };
  const content: AgentContent = {
    sites: async () => Object.keys(sites).map((id) => ({ "@id": id, ...(docsOf(id).find((d) => d["@id"] === id) ?? {}) })),
    listItems: async (siteId) => docsOf(siteId).map((d) => ({ ...d })),
    readItem: async (siteId, id) => {
      const doc = docsOf(siteId).find((d) => d["@id"] === id);
      return doc && { ...doc };
    },
    createItem: async (siteId, doc) => {
      writes.push(`create ${siteId} ${String(doc["@id"])}`);
      if (docsOf(siteId).some((d) => d["@id"] === doc["@id"])) throw Object.assign(new Error("Document update conflict"), { status: 409 });
      docsOf(siteId).push({ ...doc });
      return { ...doc, _rev: "1-a" };
    },
    updateItem: async (siteId, id, members) => {
      writes.push(`update ${siteId} ${id}`);
      const docs = docsOf(siteId);
      const i = docs.findIndex((d) => d["@id"] === id);
      if (i < 0) throw new Error(`${id} isn't in ${siteId}`);
      docs[i] = { ...docs[i], ...members };
      return { ...docs[i] };
    },
    deleteItem: async (siteId, id) => {
      writes.push(`delete ${siteId} ${id}`);
      sites[siteId] = docsOf(siteId).filter((d) => d["@id"] !== id);
    },
    declaredTypes: async (_siteId, modelId) => (typeof modelId === "string" ? (types[modelId] ?? []) : []),
  };
  return { content, writes };
}

function blog(): Record<string, Doc[]> {
  return {
    blog: [
      { "@id": "blog", "@type": "Config", title: "Blog", ontology: "microblog" },
      { "@id": "p1", "@type": "Post", title: "First", draft: true },
      { "@id": "p2", "@type": "Post", title: { nl: "Hallo", en: "Hello" } },
      { "@id": "p3", "@type": "Page", title: "  ", name: "x" },
    ],
  };
}

async function call(content: AgentContent, name: string, args?: unknown) {
  const outcome = await handleMessage({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name, arguments: args } }, content);
  const result = (outcome as { result: { isError?: boolean; content: { type: string; text: string }[] } }).result;
  expect(result.content).toHaveLength(1);
  expect(result.content[0].type).toBe("text");
  return { isError: result.isError === true, text: result.content[0].text };
}

async function value(content: AgentContent, name: string, args?: unknown) {
  const answer = await call(content, name, args);
  expect(answer.isError, answer.text).toBe(false);
  return JSON.parse(answer.text) as unknown;
}

describe("protocol methods", () => {
  it.each([
    [{ protocolVersion: "2024-11-05" }, "2024-11-05"],
    [{ protocolVersion: "2025-03-26" }, "2025-03-26"],
    [{ protocolVersion: "2099-01-01" }, "2025-06-18"],
    [{ protocolVersion: 20241105 }, "2025-06-18"],
    [undefined, "2025-06-18"],
  ])("initialize with %j answers %s", async (params, version) => {
    expect(await handleMessage({ jsonrpc: "2.0", id: 1, method: "initialize", params })).toEqual({
      result: { protocolVersion: version, capabilities: { tools: {} }, serverInfo: { name: "driftmark-local", version: "0.1.0" } },
    });
  });

  it("answers ping with an empty object", async () => {
    expect(await handleMessage({ jsonrpc: "2.0", id: "x", method: "ping" })).toEqual({ result: {} });
  });

  it.each([
    ["with a number id", { id: 7, method: "resources/list" }, { error: { code: -32601, message: "method not found: resources/list" } }],
    ["with an id of 0", { id: 0, method: "prompts/get" }, { error: { code: -32601, message: "method not found: prompts/get" } }],
    ["without a method", { id: 1 }, { error: { code: -32601, message: "method not found: undefined" } }],
    ["without an id", { method: "notifications/initialized" }, undefined],
    ["with a null id", { id: null, method: "resources/list" }, undefined],
    ["as nothing at all", undefined, undefined],
  ])("a method not offered %s", async (_name, message, outcome) => {
    expect(await handleMessage(message)).toEqual(outcome);
  });

  it("lists the seven tools in order with their descriptions and schemas", async () => {
    const outcome = (await handleMessage({ id: 1, method: "tools/list" })) as { result: { tools: Doc[] } };
    const tools = outcome.result.tools as (Doc & { inputSchema: Doc })[];
    expect(tools.map((t) => t.name)).toEqual(["list_sites", "list_types", "list_items", "get_item", "create_item", "update_item", "delete_item"]);
    for (const t of tools) expect(Object.keys(t)).toEqual(["name", "description", "inputSchema"]);
    expect(tools[0]).toEqual({
      name: "list_sites",
      description: "List this app's sites: id, title and ontology slug.",
      inputSchema: { type: "object", properties: {}, additionalProperties: false },
    });
    expect(tools[2].description).toBe("List a site's items (all, or one type): id, type, label, draft. Pass a type to narrow.");
    expect(JSON.stringify(tools[2].inputSchema)).toBe(
      '{"type":"object","properties":{"site":{"type":"string","description":"Site id"},"type":{"type":"string","description":"Only items of this @type, e.g. Article"}},"required":["site"],"additionalProperties":false}',
    );
    expect(tools[4]).toEqual({
      name: "create_item",
      description:
        "Create an item: a JSON-LD node with @type and its fields (short keys, as the app writes them). An @id is minted when absent. Drafts (draft: true) stay out of builds. Never a Config.",
      inputSchema: {
        type: "object",
        properties: { site: { type: "string", description: "Site id" }, doc: { type: "object", description: "The node: @type plus its fields" } },
        required: ["site", "doc"],
        additionalProperties: false,
      },
    });
    expect(tools[5].inputSchema).toEqual({
      type: "object",
      properties: {
        site: { type: "string", description: "Site id" },
        id: { type: "string", description: "The item's @id" },
        patch: { type: "object", description: "The fields to write" },
      },
      required: ["site", "id", "patch"],
      additionalProperties: false,
    });
    expect(tools[6].description).toBe("Delete an item from a site. The app's own view updates through its state; other devices through sync.");
    expect(tools[1].inputSchema.required).toEqual(["site"]);
    expect(tools[3].inputSchema.required).toEqual(["site", "id"]);
  });

  it("refuses a tool set that names a tool twice", () => {
    const tool = defineTool({ name: "same", description: "d", run: async () => null });
    expect(() => toolSet([tool, { ...tool }])).toThrow("the tool same is defined twice");
  });

  it("writes a tool's value as JSON indented by two spaces", async () => {
    const { content } = memoryContent(blog());
    expect((await call(content, "delete_item", { site: "blog", id: "p1" })).text).toBe('{\n  "id": "p1",\n  "deleted": true\n}');
  });

  it("answers a tool that fails without a message with its text form", async () => {
    const tools = toolSet([defineTool({ name: "odd", description: "d", run: () => Promise.reject("just a string") })]);
    expect(await handleMessage({ id: 1, method: "tools/call", params: { name: "odd" } }, memoryContent({}).content, tools)).toEqual({
      result: { isError: true, content: [{ type: "text", text: "just a string" }] },
    });
  });
});

describe("failures an agent reads as tool results", () => {
  it.each<[string, string, unknown, string]>([
    ["a tool not in the set", "publish_site", { site: "blog" }, "unknown tool: publish_site"],
    ["list_items without arguments", "list_items", undefined, SITE_REQUIRED],
    ["an empty site", "list_types", { site: "" }, SITE_REQUIRED],
    ["a site that is not a string", "list_items", { site: 5 }, SITE_REQUIRED],
    ["arguments that are not an object", "list_items", "blog", SITE_REQUIRED],
    ["a site not in the list", "list_items", { site: "nope" }, "no such site: nope"],
    ["a site whose id differs in case", "list_types", { site: "Blog" }, "no such site: Blog"],
    ["get_item without an id", "get_item", { site: "blog" }, ID_REQUIRED],
    ["get_item with an empty id", "get_item", { site: "blog", id: "" }, ID_REQUIRED],
    ["the site tested before the id", "get_item", { id: "" }, SITE_REQUIRED],
    ["an item that is not there", "get_item", { site: "blog", id: "p9" }, "no item p9 in blog"],
    ["an item on a site not listed", "delete_item", { site: "gone", id: "p1" }, "no such site: gone"],
    ["create without a doc", "create_item", { site: "blog" }, "doc needs a @type"],
    ["create with a doc that is null", "create_item", { site: "blog", doc: null }, "doc needs a @type"],
    ["create with a doc without a type", "create_item", { site: "blog", doc: { title: "t" } }, "doc needs a @type"],
    ["create with an empty type", "create_item", { site: "blog", doc: { "@type": "" } }, "doc needs a @type"],
    ["create with a list of types", "create_item", { site: "blog", doc: { "@type": ["Post"] } }, "doc needs a @type"],
    ["create of a Config, before the site is looked at", "create_item", { doc: { "@type": "Config" } }, "a site's Config is not an item; edit it in the app"],
    ["create tests the doc before the site", "create_item", { doc: {} }, "doc needs a @type"],
    ["create on a site not listed", "create_item", { site: "nope", doc: { "@type": "Post" } }, "no such site: nope"],
    ["create with an id that exists", "create_item", { site: "blog", doc: { "@id": "p1", "@type": "Post" } }, "Document update conflict"],
    ["update without a patch", "update_item", { site: "blog", id: "p1" }, "patch must be an object"],
    ["update with a string patch", "update_item", { site: "blog", id: "p1", patch: "x" }, "patch must be an object"],
    ["update tests the patch before the site", "update_item", { patch: null }, "patch must be an object"],
    ["update of an item that is not there", "update_item", { site: "blog", id: "p9", patch: { title: "t" } }, "no item p9 in blog"],
    ["delete of an item that is not there", "delete_item", { site: "blog", id: "p9" }, "no item p9 in blog"],
  ])("%s", async (_name, tool, args, text) => {
    const { content, writes } = memoryContent(blog());
    expect(await call(content, tool, args)).toEqual({ isError: true, text });
    expect(writes.filter((w) => !w.startsWith("create blog p1"))).toEqual([]);
  });

  it("reads a failed item read as no item", async () => {
    const { content } = memoryContent(blog());
    content.readItem = () => Promise.reject(new Error("blog is being deleted"));
    expect(await call(content, "get_item", { site: "blog", id: "p1" })).toEqual({ isError: true, text: "no item p1 in blog" });
  });

  it("passes a content layer failure on as its message", async () => {
    const { content } = memoryContent(blog());
    content.listItems = () => Promise.reject(new Error("blog was deleted"));
    expect(await call(content, "list_items", { site: "blog" })).toEqual({ isError: true, text: "blog was deleted" });
  });
});

describe("the tools", () => {
  it("lists sites with their titles and models, Untitled and null when they have none", async () => {
    const { content } = memoryContent({ ...blog(), bare: [] });
    expect(await value(content, "list_sites")).toEqual([
      { id: "blog", title: "Blog", ontology: "microblog" },
      { id: "bare", title: "Untitled", ontology: null },
    ]);
  });

  it("counts the declared types in the model's order, leaving out the undeclared", async () => {
    const { content } = memoryContent(blog(), { microblog: ["Post", "Note"] });
    expect(await value(content, "list_types", { site: "blog" })).toEqual([
      { type: "Post", count: 2 },
      { type: "Note", count: 0 },
    ]);
  });

  it("lists no types for a site whose model is not available or whose document cannot be read", async () => {
    const { content } = memoryContent(blog(), {});
    expect(await value(content, "list_types", { site: "blog" })).toEqual([]);
    const unreadable = memoryContent(blog(), { microblog: ["Post"] }).content;
    unreadable.readItem = () => Promise.reject(new Error("no"));
    expect(await value(unreadable, "list_types", { site: "blog" })).toEqual([]);
  });

  it("lists items without the Config, labelled, drafts flagged, narrowed by type", async () => {
    const sites = blog();
    sites.blog.push(
      { "@type": "Post", title: "no id" },
      { "@id": "", "@type": "Post" },
      { "@id": "u1", title: { de: "Erst", fr: "Premier" } },
      { "@id": "u2", "@type": "Post", title: ["a list"], summary: { fr: "Résumé", en: null }, draft: "true" },
      { "@id": "u3", "@type": "Post", title: { en: " " }, body: "Body" },
      { "@id": "u4", "@type": "Post", name: { en: "" } },
    );
    const { content } = memoryContent(sites);
    expect(await value(content, "list_items", { site: "blog" })).toEqual([
      { id: "p1", type: "Post", label: "First", draft: true },
      { id: "p2", type: "Post", label: "Hello", draft: false },
      { id: "p3", type: "Page", label: "x", draft: false },
      { id: "u1", type: null, label: "Erst", draft: false },
      { id: "u2", type: "Post", label: "Résumé", draft: false },
      { id: "u3", type: "Post", label: "Body", draft: false },
      { id: "u4", type: "Post", label: "Untitled", draft: false },
    ]);
    expect(await value(content, "list_items", { site: "blog", type: "Page" })).toEqual([{ id: "p3", type: "Page", label: "x", draft: false }]);
    expect(await value(content, "list_items", { site: "blog", type: "" })).toHaveLength(7);
  });

  it("gets an item as stored", async () => {
    const { content } = memoryContent(blog());
    expect(await value(content, "get_item", { site: "blog", id: "p2" })).toEqual({ "@id": "p2", "@type": "Post", title: { nl: "Hallo", en: "Hello" } });
  });

  it.each([
    ["absent", {}],
    ["empty", { "@id": "" }],
    ["null", { "@id": null }],
  ])("creates an item with a fresh UUID when its @id is %s, without changing the agent's doc", async (_name, id) => {
    const { content } = memoryContent(blog());
    const doc = { "@type": "Post", title: "New", ...id };
    const { id: minted } = (await value(content, "create_item", { site: "blog", doc })) as { id: string };
    expect(minted).toMatch(UUID);
    expect(await value(content, "get_item", { site: "blog", id: minted })).toEqual({ "@type": "Post", title: "New", "@id": minted });
    expect(doc).toEqual({ "@type": "Post", title: "New", ...id });
  });

  it("creates an item under the @id it is given", async () => {
    const { content } = memoryContent(blog());
    expect(await value(content, "create_item", { site: "blog", doc: { "@id": "mine", "@type": "Post" } })).toEqual({ id: "mine" });
  });

  it("updates as a scalar merge and answers the item read again", async () => {
    const { content } = memoryContent(blog());
    expect(await value(content, "update_item", { site: "blog", id: "p1", patch: { title: "Renamed", draft: null, body: "b" } })).toEqual({
      "@id": "p1",
      "@type": "Post",
      title: "Renamed",
      draft: null,
      body: "b",
    });
    expect(await value(content, "list_items", { site: "blog", type: "Post" })).toContainEqual({ id: "p1", type: "Post", label: "Renamed", draft: false });
  });

  it("answers null when the updated item can no longer be read", async () => {
    const { content } = memoryContent(blog());
    const read = content.readItem;
    let reads = 0;
    content.readItem = (s, i) => (++reads > 1 ? Promise.resolve(undefined) : read(s, i));
    expect(await value(content, "update_item", { site: "blog", id: "p1", patch: {} })).toBeNull();
  });

  it("deletes an item", async () => {
    const { content, writes } = memoryContent(blog());
    expect(await value(content, "delete_item", { site: "blog", id: "p3" })).toEqual({ id: "p3", deleted: true });
    expect(writes).toEqual(["delete blog p3"]);
    expect(await call(content, "get_item", { site: "blog", id: "p3" })).toEqual({ isError: true, text: "no item p3 in blog" });
  });
});
