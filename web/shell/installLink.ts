// Links that offer a Site Model or a builder for installation: the web base
// (forwarded by our site) and the application's own scheme.
import { settings } from "../host";

export type InstallKind = "ontology" | "builder";

export interface InstallLink {
  kind: InstallKind;
  url: string;
}

const APP_BASE = "kelvane://install";
const KINDS: readonly InstallKind[] = ["ontology", "builder"];

function parseUrl(text: string): URL | undefined {
  try {
    return new URL(text);
  } catch {
    return undefined;
  }
}

function sameBase(url: URL, base: string): boolean {
  const b = parseUrl(base);
  return !!b && url.protocol === b.protocol && url.host === b.host && url.pathname === b.pathname;
}

/** The install link a text holds, or undefined when it is none. */
export function parseInstallLink(text: string, webBase = settings().webInstallBase): InstallLink | undefined {
  const url = parseUrl(text);
  if (!url || !(sameBase(url, webBase) || sameBase(url, APP_BASE))) return undefined;
  const present = KINDS.filter((k) => url.searchParams.has(k));
  if (present.length !== 1) return undefined;
  const kind = present[0];
  const target = parseUrl(url.searchParams.get(kind) ?? "");
  if (!target || target.protocol !== "https:") return undefined;
  return { kind, url: target.href };
}

/** The web link that offers `link` for installation. */
export function buildInstallLink(link: { kind: InstallKind; url?: string | null }, webBase = settings().webInstallBase): string {
  if (!link.url) throw new Error(`an install link needs an ontology or builder URL (${link.kind} is empty)`);
  const url = new URL(webBase);
  url.searchParams.set(link.kind, link.url);
  return url.href;
}

/** Where the Install screen shows a link. */
export function installPath(link: InstallLink): string {
  return `/install?${link.kind}=${encodeURIComponent(link.url)}`;
}
