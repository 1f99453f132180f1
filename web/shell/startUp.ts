// What the window does once at start: the stored sign-in, then the stores.
import { listItems, readSiteList } from "../content";
import { initAuth } from "../pod";
import { configureStorage, startStorage } from "../storage";

export function startUp(): void {
  configureStorage({ readSiteList, listItems });
  startStorage();
  void initAuth();
}
