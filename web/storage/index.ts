// Store management and sync policy: what the rest of the page may use of it.
export { configureStorage, type SiteEntry, type SiteList, type StorageHooks } from "./hooks";
export { applyChoices, type Choice, type Clash, type SitePlan } from "./merge";
export { CHANGED_AGAIN, conflictPlan, resolveReviewedConflict } from "./conflicts";
export { refreshSite, tellOtherWindows, type CrossWindowMessage } from "./channel";
export { queueJob } from "./jobs";
export { addNotice, clearNotices, errorText, messageOf, setNotify, showNotification, type Notification, type Notify } from "./notices";
export { deviceOwner, isMainWindow, signedInWebId, syncPossible } from "./owner";
export {
  activeSiteId,
  reloadAllStores,
  rereadSiteList,
  setActiveSite,
  storesReady,
  waitForReload,
  waitUntilReady,
  withSettingsStore,
  withSiteStore,
} from "./reload";
export {
  beginDeletion,
  CLEAR_REFUSED,
  clearDeviceData,
  destroySiteDatabase,
  endDeletion,
  forgetKnownSite,
  removeSiteEntry,
  wipeSiteData,
} from "./sites";
export { changeSettingsDocument, retryOnConflict } from "./settingsDocument";
export { startStorage } from "./start";
export {
  storageState,
  subscribeStorageState,
  useStorageState,
  type ActiveSite,
  type Notice,
  type NoticeLevel,
  type ReviewEntry,
  type StorageState,
  type SyncStatus,
} from "./state";
export { closeSiteStore, deleted, deleting, settingsStore, siteModels, siteStore } from "./stores";
export {
  claimSite,
  deleteSiteOnServer,
  setSyncServerAddress,
  siteState,
  syncServerAddress,
  SyncServerError,
} from "./syncServer";
export { settingsDatabaseName, siteDatabaseName, siteGraph } from "./names";
export { hasUnsavedEdits, markSaved, markUnsaved, whenNoUnsavedEdits } from "./unsaved";
