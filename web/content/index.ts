// Sites and content items: what the rest of the page may use of them.
export { listItems, readSiteList } from "./siteList";
