import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { endpointStatus, setEndpointEnabled } from "./agent";
import { buildFiles, buildWithBuilder, listAvailableBuilders, loadPackage, runBuilderSandbox, siteBuildGraph } from "./build";
import { createItem, deleteItem, listItems, newSite, readItem, updateItem } from "./content";
import { exposeAutomation } from "./host";
import { authState } from "./pod";
import { App, automaticUpdateCheck, closePanel, openPanel, setDailyCheck, startUp } from "./shell";
import { changeSettingsDocument } from "./storage";
import "./ui";

exposeAutomation({
  content: Object.freeze({ newSite, createItem, readItem, listItems, updateItem, deleteItem }),
  agent: Object.freeze({ setEndpointEnabled, endpointStatus }),
  // Only what a test needs to see that a sign-in through the screens has finished.
  auth: Object.freeze({ webId: () => authState().session?.webId ?? null, loginError: () => authState().loginError }),
  shell: Object.freeze({ openPanel, closePanel }),
  // Settings another device or an earlier version wrote, for the screens that show them.
  settingsDocument: Object.freeze({ change: changeSettingsDocument }),
  build: Object.freeze({ runBuilderSandbox, buildWithBuilder, listAvailableBuilders, loadPackage, siteBuildGraph, buildFiles }),
});
setDailyCheck(automaticUpdateCheck);
startUp();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <App />
    </BrowserRouter>
  </StrictMode>,
);
