// The window shell: the page's root component and what other screens use of it.
export { App } from "./App";
export { registerDockPanel, type DockPanelKind } from "./Dock";
export { buildInstallLink, installPath, parseInstallLink, type InstallKind, type InstallLink } from "./installLink";
export { closePanel, openPanel, toggleSidebar, useCompact } from "./layout";
export { setDailyCheck, startUp } from "./startUp";
export { automaticUpdateCheck } from "./appUpdates";
