// The window shell: the page's root component.
export { App } from "./App";
export { startUp } from "./startUp";
