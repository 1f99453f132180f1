// What the window does once at start: the stored sign-in, then the stores.
import { startAgentBridge } from "../agent";
import { fillMissingModels, listItems, readItem, readSiteList, updateItem, updateSiteEntry } from "../content";
import { initAuth } from "../pod";
import { configureRegistry, modelGraph } from "../registry";
import { configureStorage, isMainWindow, setNotify, startStorage } from "../storage";
import { pushNotification } from "./notifications";

export function startUp(): void {
  configureStorage({ readSiteList, listItems, readItem, modelGraph });
  configureRegistry({ updateSite: (siteId, members) => updateItem(siteId, siteId, members), updateSiteEntry });
  setNotify(pushNotification);
  startStorage();
  void initAuth();
  // The host forwards agent requests to the main window only.
  if (isMainWindow()) void startAgentBridge();
  // Once, when the settings store first opens.
  void fillMissingModels().catch((err) => console.warn("[content] filling in missing models failed", err));
}
