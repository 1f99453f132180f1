// The content operations the tools work through: the same ones the screens
// use, so an agent sees unsynchronised edits and the screens follow its writes.
import { createItem, deleteItem, listItems, readItem, readSiteList, updateItem } from "../content";
import { loadModelsForSites, modelTypeIds } from "../registry";
import type { Doc } from "../store";

export interface AgentContent {
  /** The hydrated site list, sites being deleted left out. */
  sites(): Promise<Doc[]>;
  listItems(siteId: string): Promise<Doc[]>;
  readItem(siteId: string, itemId: string): Promise<Doc | undefined>;
  createItem(siteId: string, doc: Doc): Promise<Doc>;
  updateItem(siteId: string, itemId: string, members: Doc): Promise<Doc>;
  deleteItem(siteId: string, itemId: string): Promise<void>;
  /** The type ids the named model declares, in its order; none while it is not available. */
  declaredTypes(siteId: string, modelId: unknown): Promise<string[]>;
}

export const appContent: AgentContent = {
  sites: async () => {
    const { config } = await readSiteList();
    return Array.isArray(config?.sites) ? (config.sites as Doc[]) : [];
  },
  listItems,
  readItem,
  createItem,
  updateItem,
  deleteItem,
  declaredTypes: async (siteId, modelId) => {
    if (typeof modelId !== "string" || modelId === "") return [];
    // Right after start-up the model may still be on its way: wait for it rather than answer nothing.
    await loadModelsForSites([{ "@id": siteId, ontology: modelId }]);
    return modelTypeIds(modelId);
  },
};
