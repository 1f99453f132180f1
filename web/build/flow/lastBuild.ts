// The newest build of each site in this run, shared by every screen's
// controller, so that a preview's files can be published without building again.
import type { Doc } from "../../store";
import type { BuildOutputFile } from "../sandbox";

export interface LastBuild {
  builderId: string;
  integrity: string | undefined;
  siteUrl: string;
  /** The site's documents as loaded when the build finished. */
  docs: readonly Doc[];
  dir: string;
  files: BuildOutputFile[];
}

const builds = new Map<string, LastBuild>();

export function lastBuild(siteId: string): LastBuild | undefined {
  return builds.get(siteId);
}

export function keepLastBuild(siteId: string, build: LastBuild): void {
  builds.set(siteId, build);
}

export function forgetLastBuilds(): void {
  builds.clear();
}

/** The same document as read again: same id and revision, or the very same object. */
function sameDocument(a: Doc, b: Doc): boolean {
  return a === b || (typeof a._rev === "string" && a["@id"] === b["@id"] && a._rev === b._rev);
}

/**
 * Every write gives its document a new revision, so the same documents at the
 * same revisions in the same order mean nothing was written since that build,
 * however often the site was read again meanwhile. The site document counts
 * too: a Build's own stamp is a write, while a preview writes nothing and its
 * files can be published as they are.
 */
export function sameDocuments(a: readonly Doc[], b: readonly Doc[]): boolean {
  return a.length === b.length && a.every((doc, i) => sameDocument(doc, b[i]));
}

export function buildMatches(
  build: LastBuild | undefined,
  want: { builderId: string; integrity: string | undefined; docs: readonly Doc[]; siteUrl?: string },
): build is LastBuild {
  return (
    build !== undefined &&
    build.builderId === want.builderId &&
    build.integrity === want.integrity &&
    sameDocuments(build.docs, want.docs) &&
    (want.siteUrl === undefined || build.siteUrl === want.siteUrl)
  );
}
