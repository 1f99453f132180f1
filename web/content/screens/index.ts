// The content screens the shell's site routes open.
export { ContentOverview } from "./ContentOverview";
export { ItemPage } from "./ItemPage";
export { MediaScreen } from "./Media";
export { ResponsesScreen } from "./ResponsesScreen";
export { SiteSettings } from "./SiteSettings";
export { TypeList } from "./TypeList";
