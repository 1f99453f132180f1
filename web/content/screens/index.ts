// The content screens the shell's site routes open.
export { ContentOverview } from "./ContentOverview";
export { ItemPage } from "./ItemPage";
export { TypeList } from "./TypeList";
