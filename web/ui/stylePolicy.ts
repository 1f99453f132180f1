// The page's own style elements (CodeMirror's, TipTap's, the dialogs' scroll
// lock) carry this load's nonce. index.html's policy cannot name it, being
// the same file on every load, so a second policy, added before anything
// renders, lets no other style element apply: markup can never bring one.

function freshNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(18));
  return btoa(String.fromCharCode(...bytes));
}

export const STYLE_NONCE = freshNonce();

/** The policy added at start, beside index.html's: every policy must allow a style element. */
export const STYLE_POLICY = `style-src-elem 'self' 'nonce-${STYLE_NONCE}'`;

function installStylePolicy(): void {
  // Vite's development server adds style elements of its own.
  if (typeof document === "undefined" || import.meta.hot) return;
  const meta = document.createElement("meta");
  meta.httpEquiv = "Content-Security-Policy";
  meta.content = STYLE_POLICY;
  document.head.append(meta);
  // Read by the scroll lock of Radix's dialogs and menus (react-style-singleton).
  (globalThis as { __webpack_nonce__?: string }).__webpack_nonce__ = STYLE_NONCE;
}

installStylePolicy();
