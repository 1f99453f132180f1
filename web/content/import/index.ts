// Importing a JSON-LD file into a site: reading it, planning, listing the plan and writing it.
export { isGraphValue, NOT_A_GRAPH, parseImport, type Parsed } from "./parse";
export {
  hasWork,
  importCount,
  importedDocuments,
  NO_TYPE,
  planImport,
  SITE_SETTINGS,
  unknownType,
  type ImportPlan,
  type ImportSite,
  type Replacement,
  type Skipped,
} from "./plan";
export {
  cutValue,
  importModel,
  importRows,
  NOTHING_TO_IMPORT,
  settingValueText,
  type ImportModel,
  type ImportRow,
  type ImportSection,
  type ImportView,
} from "./rows";
export { importedText, noSiteDocument, runImport, type Imported, type ImportResult } from "./run";
