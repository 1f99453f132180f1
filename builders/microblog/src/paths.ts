// Page paths of the site and relative links between them.

export const LANGUAGE_SEGMENT = /^[a-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;

/** The path of `rest` ("", "p/ID/", "feed.xml") in a language; the default language has no prefix. */
export function pathIn(lang: string, defaultLanguage: string, rest: string): string {
  return lang === defaultLanguage ? "/" + rest : "/" + lang + "/" + rest;
}

/** A link from the page at `from` to `to`: "./" or one "../" per folder level, then the target. */
export function relative(from: string, to: string): string {
  const depth = from.slice(0, from.lastIndexOf("/") + 1).split("/").length - 2;
  return (depth > 0 ? "../".repeat(depth) : "./") + to.replace(/^\//, "");
}
