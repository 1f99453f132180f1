// The build flow's plain rules: which builders suit a site, which address a
// build is made for, and which page a preview opens on.
import type { BuilderRecord } from "../packages/record";
import type { BuildOutputFile } from "../sandbox";

/** Signed-out builds are made for a host name that never leaves this computer. */
export const PLACEHOLDER_SITE_URL = "https://site.kelvane.localhost/";

/** A builder suits a site when its vocabulary IRI ends in "/vocab/<the site's model>" (an optional "#" after it). */
export function isCompatibleBuilder(record: Pick<BuilderRecord, "ontology">, modelId: unknown): boolean {
  if (typeof modelId !== "string" || modelId === "" || typeof record.ontology !== "string") return false;
  const match = /\/vocab\/([^/#]+)#?$/.exec(record.ontology);
  return match?.[1] === modelId;
}

/** The suitable builders when there is one, else every builder. */
export function availableBuildersFor(builders: readonly BuilderRecord[], modelId: unknown): BuilderRecord[] {
  const suitable = builders.filter((b) => isCompatibleBuilder(b, modelId));
  return suitable.length > 0 ? suitable : [...builders];
}

export interface SiteAddressing {
  domain?: unknown;
  public?: unknown;
}

/** "https://<domain>/" for a public site with a domain; otherwise none. */
export function domainSiteUrl(config: SiteAddressing | undefined): string | undefined {
  const domain = config?.domain;
  return config?.public === true && typeof domain === "string" && domain !== "" ? `https://${domain}/` : undefined;
}

/** The site URL of a build: the domain, else the pod folder when signed in, else the placeholder. */
export async function buildSiteUrl(
  config: SiteAddressing | undefined,
  podFolder: (() => Promise<string>) | undefined,
): Promise<string> {
  return domainSiteUrl(config) ?? (podFolder ? await podFolder() : PLACEHOLDER_SITE_URL);
}

const PAGE = /\.html?$/i;

function depth(path: string): number {
  return path.replace(PAGE, "").split("/").filter((s) => s !== "").length - 1;
}

function needlesOf(candidates: readonly string[]): string[] {
  const needles = new Set<string>();
  for (const c of candidates) {
    needles.add(c);
    needles.add(encodeURI(c));
    needles.add(encodeURIComponent(c));
  }
  return [...needles];
}

function textOf(body: BuildOutputFile["body"]): string {
  return typeof body === "string" ? body : new TextDecoder("utf-8").decode(body);
}

/** The page a preview opens on: a page path naming a candidate, else the shallowest page mentioning one. */
export function pickPreviewPath(files: readonly BuildOutputFile[], candidates: readonly string[]): string | undefined {
  if (candidates.length === 0) return undefined;
  const needles = needlesOf(candidates);
  const pages = files.filter((f) => PAGE.test(f.path));
  const byPath = pages
    .filter((f) => needles.some((n) => f.path.includes(n)))
    .sort((a, b) => depth(a.path) - depth(b.path) || a.path.length - b.path.length);
  if (byPath.length > 0) return byPath[0].path;
  const byText = pages
    .filter((f) => {
      const text = textOf(f.body);
      return needles.some((n) => text.includes(n));
    })
    .sort((a, b) => depth(a.path) - depth(b.path) || a.path.localeCompare(b.path));
  return byText[0]?.path;
}
