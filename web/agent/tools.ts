// The tools an agent is offered, in the order it is shown them.
import type { Doc } from "../store";
import { idArgument, member, siteArgument, ToolError, typeOf } from "./arguments";
import type { AgentContent } from "./content";
import { defineTool, object, text, toolSet } from "./tool";

const SITE = text("Site id");
const ID = text("The item's @id");
const CONFIG = "Config";

async function siteExists(content: AgentContent, site: string): Promise<void> {
  if (!(await content.sites()).some((entry) => entry["@id"] === site)) throw new ToolError(`no such site: ${site}`);
}

async function itemExists(content: AgentContent, site: string, id: string): Promise<Doc> {
  await siteExists(content, site);
  const item = await content.readItem(site, id).catch(() => undefined);
  if (!item) throw new ToolError(`no item ${id} in ${site}`);
  return item;
}

function usableText(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

/** What a listing calls a document: its first usable text of the usual title fields. */
function labelOf(doc: Doc): string {
  for (const field of ["title", "name", "label", "summary", "body"]) {
    const value = doc[field];
    if (typeof value === "string") {
      if (usableText(value)) return value;
    } else if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      const map = value as Record<string, unknown>;
      const found = usableText(map.en ?? Object.values(map)[0]);
      if (found) return found;
    }
  }
  return "Untitled";
}

function isObject(value: unknown): value is Doc {
  return typeof value === "object" && value !== null;
}

export const TOOLS = toolSet([
  defineTool({
    name: "list_sites",
    description: "List this app's sites: id, title and ontology slug.",
    run: async (_args, content) =>
      (await content.sites())
        .filter((entry) => entry["@id"] !== undefined)
        .map((entry) => ({ id: entry["@id"], title: entry.title ?? "Untitled", ontology: entry.ontology ?? null })),
  }),
  defineTool({
    name: "list_types",
    description: "The content types a site's ontology declares, with the item counts of those present.",
    properties: { site: SITE },
    required: ["site"],
    run: async (args, content) => {
      const site = siteArgument(args);
      await siteExists(content, site);
      const [types, docs] = await Promise.all([
        content
          .readItem(site, site)
          .catch(() => undefined)
          .then((doc) => content.declaredTypes(site, doc?.ontology)),
        content.listItems(site),
      ]);
      const counts = new Map<string, number>();
      for (const doc of docs) {
        const type = typeOf(doc);
        if (type !== undefined) counts.set(type, (counts.get(type) ?? 0) + 1);
      }
      return types.map((type) => ({ type, count: counts.get(type) ?? 0 }));
    },
  }),
  defineTool({
    name: "list_items",
    description: "List a site's items (all, or one type): id, type, label, draft. Pass a type to narrow.",
    properties: { site: SITE, type: text("Only items of this @type, e.g. Article") },
    required: ["site"],
    run: async (args, content) => {
      const site = siteArgument(args);
      await siteExists(content, site);
      const wanted = member(args, "type");
      return (await content.listItems(site))
        .filter((doc) => typeof doc["@id"] === "string" && doc["@id"] !== "" && typeOf(doc) !== CONFIG)
        .filter((doc) => typeof wanted !== "string" || wanted === "" || typeOf(doc) === wanted)
        .map((doc) => ({ id: doc["@id"], type: typeOf(doc) ?? null, label: labelOf(doc), draft: doc.draft === true }));
    },
  }),
  defineTool({
    name: "get_item",
    description: "One item, as stored: its fields beside its @id and @type.",
    properties: { site: SITE, id: ID },
    required: ["site", "id"],
    run: async (args, content) => itemExists(content, siteArgument(args), idArgument(args)),
  }),
  defineTool({
    name: "create_item",
    description:
      "Create an item: a JSON-LD node with @type and its fields (short keys, as the app writes them). An @id is minted when absent. Drafts (draft: true) stay out of builds. Never a Config.",
    properties: { site: SITE, doc: object("The node: @type plus its fields") },
    required: ["site", "doc"],
    run: async (args, content) => {
      const doc = member(args, "doc");
      const type = isObject(doc) ? typeOf(doc) : undefined;
      if (!isObject(doc) || !type) throw new ToolError("doc needs a @type");
      if (type === CONFIG) throw new ToolError("a site's Config is not an item; edit it in the app");
      const node: Doc = { ...doc };
      if (node["@id"] === undefined || node["@id"] === null || node["@id"] === "") node["@id"] = crypto.randomUUID();
      const site = siteArgument(args);
      await siteExists(content, site);
      const stored = await content.createItem(site, node);
      return { id: stored["@id"] };
    },
  }),
  defineTool({
    name: "update_item",
    description:
      "Update an item: the patch's fields overwrite the stored doc's (a scalar merge, like the app's own saves). A null field removes it; an omitted field keeps its stored value.",
    properties: { site: SITE, id: ID, patch: object("The fields to write") },
    required: ["site", "id", "patch"],
    run: async (args, content) => {
      const patch = member(args, "patch");
      if (!isObject(patch)) throw new ToolError("patch must be an object");
      const site = siteArgument(args);
      const id = idArgument(args);
      await itemExists(content, site, id);
      await content.updateItem(site, id, patch);
      return (await content.readItem(site, id).catch(() => undefined)) ?? null;
    },
  }),
  defineTool({
    name: "delete_item",
    description: "Delete an item from a site. The app's own view updates through its state; other devices through sync.",
    properties: { site: SITE, id: ID },
    required: ["site", "id"],
    run: async (args, content) => {
      const site = siteArgument(args);
      const id = idArgument(args);
      await itemExists(content, site, id);
      await content.deleteItem(site, id);
      return { id, deleted: true };
    },
  }),
]);
