// Sites and content items: what the rest of the page may use of them.
export { deletedNotification, deleteExplanation, deleteSite, DeleteSiteError, SIGN_IN_TO_DELETE, type DeleteResult } from "./deleteSite";
export { newItemId, SITE_ID, uniqueSiteId } from "./ids";
export { createItem, deleteItem, listItems, readItem, setDraft, updateItem } from "./items";
export { addSiteEntry, entryTitle, fillMissingModels, readSiteList, updateSiteEntry } from "./siteList";
export { createSite, newSite, saveLanguages, saveSiteSettings, type SaveResult } from "./sites";
