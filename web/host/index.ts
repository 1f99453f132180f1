export { exposeAutomation } from "./automation";
export { invoke, listen, emit, type EventHandler } from "./bridge";
export { settings, isHosted, windowLabel, DEFAULT_SETTINGS, type KelvaneSettings } from "./settings";
export * from "./services";
