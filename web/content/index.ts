// Sites and content items: what the rest of the page may use of them.
export { localDateTime } from "./dates";
export { deleteSite, DeleteSiteError, SIGN_IN_TO_DELETE, type DeleteResult } from "./deleteSite";
export { choicesOf, formColumns, localDate, typeListSubtitle, valuesFromForm } from "./form";
export { newItemId, SITE_ID, uniqueSiteId } from "./ids";
export {
  cutValue,
  hasWork,
  importCount,
  importedText,
  importModel,
  importRows,
  NOT_A_GRAPH,
  NOTHING_TO_IMPORT,
  parseImport,
  planImport,
  runImport,
  settingValueText,
  type Imported,
  type ImportModel,
  type ImportPlan,
  type ImportResult,
  type ImportRow,
  type ImportSection,
  type ImportSite,
  type ImportView,
} from "./import";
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
export {
  deleteMediaFile,
  fileOfSiteMedia,
  mediaFolderOf,
  subscribeUploads,
  uploadImage,
  uploadsOf,
  type Upload,
  type UploadState,
} from "./media";
export { NewSite } from "./NewSite";
export { inboxOf, setEnquiriesOpen, unreadCount, useResponses, type ResponsesState } from "./responses";
export { referenceMarkup, refreshReferenceTitles, richTextPlain, richTextRefs } from "./richText";
export { ItemSheets } from "./editors/ItemSheets";
export { ContentOverview, ItemPage, MediaScreen, ResponsesScreen, SiteSettings, TypeList } from "./screens";
export { useSite } from "./screens/useSite";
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
