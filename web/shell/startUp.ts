// What the window does once at start: the stored sign-in, then the stores.
import { listItems, readSiteList, updateItem, updateSiteEntry } from "../content";
import { initAuth } from "../pod";
import { configureRegistry, modelGraph } from "../registry";
import { configureStorage, startStorage } from "../storage";

export function startUp(): void {
  configureStorage({ readSiteList, listItems, modelGraph });
  configureRegistry({ updateSite: (siteId, members) => updateItem(siteId, siteId, members), updateSiteEntry });
  startStorage();
  void initAuth();
}
