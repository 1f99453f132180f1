// What the window does once at start: the stored sign-in, then the stores.
import { startAgentBridge } from "../agent";
import { fillMissingModels, listItems, readItem, readSiteList, updateItem, updateSiteEntry } from "../content";
import { initAuth } from "../pod";
import { configureRegistry, modelGraph } from "../registry";
import { configureStorage, isMainWindow, setNotify, startStorage } from "../storage";
import { startDeepLinks } from "./deepLinks";
import { pushNotification } from "./notifications";

type Check = () => Promise<void> | void;
let dailyCheck: Check | undefined;

/** What the daily update check runs; the settings screen supplies it. */
export function setDailyCheck(check: Check): void {
  dailyCheck = check;
}

function runDailyCheck(): void {
  try {
    // It reports its own failures.
    void Promise.resolve(dailyCheck?.()).catch((err) => console.warn("[updater] the daily check failed", err));
  } catch (err) {
    console.warn("[updater] the daily check failed", err);
  }
}

export function startUp(): void {
  configureStorage({ readSiteList, listItems, readItem, modelGraph });
  configureRegistry({ updateSite: (siteId, members) => updateItem(siteId, siteId, members), updateSiteEntry });
  setNotify(pushNotification);
  startStorage();
  void initAuth();
  startDeepLinks();
  // The host forwards agent requests to the main window only.
  if (isMainWindow()) void startAgentBridge();
  runDailyCheck();
  // Once, when the settings store first opens.
  void fillMissingModels().catch((err) => console.warn("[content] filling in missing models failed", err));
}
