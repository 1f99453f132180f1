// The Site Model registry: the one version of each model this run uses, where
// models come from, and how sites move between versions.
export { cacheGet, cacheNewest, cachePut } from "./cache";
export { catalogue, makeModelAvailable, CATALOGUE_TIMEOUT_MS, type CatalogueEntry } from "./catalogue";
export { configureRegistry, type RegistryHooks } from "./config";
export { fetchModel, fetchVersionsFeed, FETCH_TIMEOUT_MS, type FeedEntry, type FetchModelOptions } from "./fetching";
export { InstallModelDialog } from "./InstallModelDialog";
export { installedModelsOf, installModel, NOT_MAIN_WINDOW, removeInstalledModel, resolveInstallLink } from "./install";
export { builtInPin, labelOf, type ModelPin, type ModelRecord } from "./record";
export {
  modelDocument,
  modelGraph,
  modelSettingsFields,
  modelTypeIds,
  modelTypes,
  pinOf,
  register,
  registered,
  setRegistrationListener,
  whenRegistrationsApplied,
} from "./registry";
export { forgetRun } from "./run";
export { shippedModel, shippedModels } from "./shipped";
export {
  closedSiteTexts,
  ensureSiteModel,
  loadModelsForSites,
  type EnsureResult,
  type InstalledModel,
  type ModelSiteEntry,
  type SiteDocument,
} from "./sites";
export {
  applyMajorVersion,
  checkForModelUpdate,
  majorVersionOffer,
  shortVersion,
  storedFeed,
  type CheckResult,
  type MajorOffer,
} from "./updates";
