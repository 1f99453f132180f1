// The package's static files, copied into every build by the application.
export const LAYOUT_CSS = "assets/_app/immutable/assets/_layout.BEilgKGH.css";
export const PAGE_CSS = "assets/_app/immutable/assets/_page._xrOZLpi.css";
export const ICON = "assets/icon.svg";
export const ASSETS = [LAYOUT_CSS, PAGE_CSS, ICON];

export const PUSHBROOM_SCRIPT = "https://pushbroom.kelvane.app/script.js";
