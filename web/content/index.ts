// Sites and content items: what the rest of the page may use of them.
export { deleteSite, DeleteSiteError, SIGN_IN_TO_DELETE, type DeleteResult } from "./deleteSite";
export { newItemId, SITE_ID, uniqueSiteId } from "./ids";
export { createItem, deleteItem, listItems, readItem, setDraft, updateItem } from "./items";
export {
  DEFAULT_LANGUAGE,
  editingLanguage,
  keepEditingLanguage,
  LANGUAGE_TAG,
  notALanguageTag,
  planLanguages,
  setEditingLanguage,
  siteLanguages,
  subscribeEditingLanguage,
  type SiteLanguages,
} from "./languages";
export { NewSite } from "./NewSite";
export { ContentOverview, ItemPage, SiteSettings, TypeList } from "./screens";
export { SiteOverview } from "./SiteOverview";
export { addSiteEntry, entryTitle, fillMissingModels, readSiteList, storedEntries, updateSiteEntry } from "./siteList";
export { createSite, newSite, saveLanguages, saveSiteSettings, type SaveResult } from "./sites";
export { slugOf } from "./slug";
export { displayTitle, itemTitle, textOfValue } from "./titles";
export {
  exactValue,
  formValueToStored,
  isEmptyValue,
  isLanguageMap,
  missingRequired,
  pickValue,
  relationIds,
  storedValue,
  type FormInput,
} from "./values";
