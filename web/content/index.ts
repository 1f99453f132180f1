// Sites and content items: what the rest of the page may use of them.
export { updateItem } from "./items";
export { listItems, readSiteList, updateSiteEntry } from "./siteList";
