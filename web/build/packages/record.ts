// The web side's view of one usable builder, and of a builder package.
import type { BuilderManifest, PackageFiles } from "./manifest";

export type BuilderSource = "local" | "url" | "builtin";

export interface BuilderRecord {
  id: string;
  name: string;
  description: string;
  version: string;
  ontology: string;
  source: BuilderSource;
  /** url and builtin: the integrity of the manifest's bytes. */
  integrity?: string;
  /** url and builtin: `version` and `url`; local: the host's package information, when it has a package. */
  v2?: { version: string; url?: string; manifestPath?: string; modifiedAt?: number | null } | null;
  [member: string]: unknown;
}

export interface BuilderPackage {
  manifest: BuilderManifest;
  files: PackageFiles;
  /** Only for a package fetched by URL. */
  url?: string;
  integrity?: string;
  manifestBytes?: Uint8Array;
}

/** A package fetched by URL: everything is known of it. */
export type FetchedPackage = Required<BuilderPackage>;

export function urlBuilderInfo(pkg: { url: string; integrity: string; manifest: BuilderManifest }): BuilderRecord {
  const { manifest } = pkg;
  return {
    id: pkg.url,
    name: manifest.name,
    description: typeof manifest.description === "string" ? manifest.description : "",
    version: manifest.version,
    ontology: manifest.ontology,
    source: "url",
    integrity: pkg.integrity,
    v2: { version: manifest.version, url: pkg.url },
  };
}

const SOURCE_LABEL: Record<BuilderSource, string> = { url: " · published", builtin: " · built-in", local: " · local" };

/** "Microblog 0.3.0 · built-in": name and version, empty parts left out, and the source. */
export function builderLabel(record: Pick<BuilderRecord, "name" | "version" | "source" | "v2">): string {
  const version = record.v2?.version || record.version;
  const text = [record.name, version].filter((part) => typeof part === "string" && part !== "").join(" ");
  return text + (SOURCE_LABEL[record.source] ?? "");
}
