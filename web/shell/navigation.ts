// Which sidebar entry a path makes current.

export type NavEntry = "overview" | "content" | "media" | "config" | "build" | "publish" | "settings";

const SITE_SEGMENTS: Record<string, NavEntry> = {
  content: "content",
  media: "media",
  settings: "config",
  build: "build",
  publish: "publish",
};

/** `typeIds`: the active site's model's type ids, which count as "content". */
export function currentEntry(pathname: string, siteId: string | undefined, typeIds: readonly string[]): NavEntry | undefined {
  if (pathname === "/settings") return "settings";
  if (!siteId) return undefined;
  const sitePath = `/sites/${encodeURIComponent(siteId)}`;
  if (pathname === sitePath || pathname === `${sitePath}/`) return "overview";
  if (!pathname.startsWith(`${sitePath}/`)) return undefined;
  const segment = decodeURIComponent(pathname.slice(sitePath.length + 1).split("/")[0]);
  if (Object.hasOwn(SITE_SEGMENTS, segment)) return SITE_SEGMENTS[segment];
  return typeIds.includes(segment) ? "content" : undefined;
}
