// Update feeds of packages whose manifest predates `updates`, by the
// integrity of the package's manifest.

/** The manifest integrity of the earlier built-in microblog package, which names no feed of its own. */
export const EARLIER_MICROBLOG_INTEGRITY = "sha256-dZJVY6LievmDyNYxobFiCQKUx4f2H8FUok0Qvl7axDY=";

export const KNOWN_FEEDS: Readonly<Record<string, string>> = Object.freeze({
  [EARLIER_MICROBLOG_INTEGRITY]: "https://builders.kelvane.app/microblog/versions.json",
});
