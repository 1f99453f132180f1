// A builder package's manifest and files, checked before anything of it runs.
import { integrityOf } from "../../model";

export interface BuilderManifest {
  manifest: number;
  name: string;
  version: string;
  ontology: string;
  entry: string;
  /** Relative path → integrity string, in the manifest's order. */
  files: Record<string, string>;
  description?: string;
  ontologyVersion?: string;
  updates?: string;
  [member: string]: unknown;
}

/** A package's files by relative path. */
export type PackageFiles = Map<string, Uint8Array>;

/** Raised for every manifest, file or output check that fails; `problems` keeps them apart. */
export class PackageCheckError extends Error {
  readonly problems: readonly string[];
  constructor(problems: readonly string[]) {
    super(problems.join("\n"));
    this.name = "PackageCheckError";
    this.problems = [...problems];
  }
}

/** Throws the problems as one PackageCheckError; nothing when there are none. */
export function raiseProblems(problems: readonly string[]): void {
  if (problems.length > 0) throw new PackageCheckError(problems);
}

/**
 * A path that stays inside the package when resolved against its folder: no
 * leading slash, no backslash, no scheme or drive letter, no ".." segment.
 */
export function isSafeRelativePath(path: unknown): path is string {
  return (
    typeof path === "string" &&
    path !== "" &&
    !path.startsWith("/") &&
    !path.includes("\\") &&
    !/^[A-Za-z]+:/.test(path) &&
    !path.split("/").includes("..")
  );
}

const REQUIRED = ["name", "version", "ontology", "entry", "files"] as const;

function isEmpty(value: unknown): boolean {
  if (value === undefined || value === null || value === "") return true;
  return typeof value === "object" && Object.keys(value as object).length === 0;
}

export function checkManifest(manifest: unknown): string[] {
  const m = (typeof manifest === "object" && manifest !== null ? manifest : {}) as Record<string, unknown>;
  const problems: string[] = [];
  if (m.manifest !== 2) problems.push('manifest: expected "manifest": 2');
  for (const key of REQUIRED) if (isEmpty(m[key])) problems.push(`manifest: missing "${key}"`);
  const files = typeof m.files === "object" && m.files !== null ? (m.files as Record<string, unknown>) : {};
  for (const path of Object.keys(files)) if (!isSafeRelativePath(path)) problems.push(`manifest: unsafe path ${path}`);
  if (!isEmpty(m.entry) && !Object.hasOwn(files, m.entry as string)) {
    problems.push(`manifest: entry ${String(m.entry)} isn't listed in files`);
  }
  return problems;
}

/** Every listed file present with the listed bytes; files the manifest does not list are ignored. */
export async function verifyPackageFiles(manifest: BuilderManifest, files: PackageFiles): Promise<string[]> {
  const problems: string[] = [];
  for (const [path, expected] of Object.entries(manifest.files)) {
    const bytes = files.get(path);
    if (bytes === undefined) problems.push(`missing file: ${path}`);
    else if ((await integrityOf(bytes as Uint8Array<ArrayBuffer>)) !== expected) problems.push(`hash mismatch: ${path}`);
  }
  return problems;
}

/** Both checks, raised together as one error: nothing of a package runs unless this passes. */
export async function verifyPackage(manifest: unknown, files: PackageFiles): Promise<void> {
  raiseProblems(checkManifest(manifest));
  raiseProblems(await verifyPackageFiles(manifest as BuilderManifest, files));
}
