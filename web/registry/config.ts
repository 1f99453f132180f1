// What the registry needs from around it: how it fetches, where the page's own
// models are, and the content layer's writes (wired by the shell at start-up,
// since that layer is built on this one).
import { DEFAULT_SETTINGS, settings } from "../host";

export interface RegistryHooks {
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  /** The folder of the shipped models: `/ontologies/` on the page's own origin. */
  shippedBase(): string;
  /** Writes members onto a site's document (the content layer's update item). */
  updateSite(siteId: string, members: Record<string, unknown>): Promise<unknown>;
  /** Merges members into a site's list entry. */
  updateSiteEntry(siteId: string, members: Record<string, unknown>): Promise<unknown>;
}

const unwired = (what: string) => () => Promise.reject(new Error(`${what} isn't available yet`));

export const hooks: RegistryHooks = {
  fetch: (url, init) => fetch(url, init),
  shippedBase: () => new URL("/ontologies/", location.href).href,
  updateSite: unwired("Updating a site"),
  updateSiteEntry: unwired("Updating the site list"),
};

export function configureRegistry(given: Partial<RegistryHooks>): void {
  Object.assign(hooks, given);
}

/** The model host in force ("https://…", no trailing slash). */
export function modelHost(): string {
  return settings().modelHost.replace(/\/+$/, "");
}

/**
 * Shipped files and pins name the published model host; when the setting
 * points elsewhere (a local stack, a test), those addresses go there instead.
 */
export function onModelHost(url: string): string {
  const published = DEFAULT_SETTINGS.modelHost.replace(/\/+$/, "");
  const host = modelHost();
  if (host === published || !url.startsWith(`${published}/`)) return url;
  return host + url.slice(published.length);
}
