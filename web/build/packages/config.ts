// What builder loading needs from around it: the plain request function, where
// the page's own built-in builders are, and the builder publisher host in force.
import type { RequestFn } from "../../lib";
import { DEFAULT_SETTINGS, settings } from "../../host";

export interface BuilderHooks {
  fetch: RequestFn;
  /** The folder of the built-in builders: `/builders/` on the page's own origin. */
  builtInBase(): string;
}

export const hooks: BuilderHooks = {
  fetch: (url, init) => fetch(url, init),
  builtInBase: () => new URL("/builders/", location.href).href,
};

export function configureBuilders(given: Partial<BuilderHooks>): void {
  Object.assign(hooks, given);
}

function withoutSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/**
 * Feeds and pins name the published builder host; when the setting points
 * elsewhere (a local stack, a test), requests for those addresses go there.
 * Only the request changes: ids and feed entries keep the published address.
 */
export function onPublisherHost(url: string): string {
  const published = withoutSlash(DEFAULT_SETTINGS.builderPublisherHost);
  const host = withoutSlash(settings().builderPublisherHost);
  if (host === published || !url.startsWith(`${published}/`)) return url;
  return host + url.slice(published.length);
}
