// What a builder hands back, and the checks it must pass before anything is written.
import type { BuilderManifest } from "../packages/manifest";

export type FileBody = string | Uint8Array;

/** One file of a site's build: a relative "/"-separated path and its text or bytes. */
export interface BuildOutputFile {
  path: string;
  body: FileBody;
}

/** 50 MiB: the most a builder may return (the package's assets come on top). */
export const OUTPUT_CAP_BYTES = 50 * 1024 * 1024;

// Realm-independent: results arrive by structured clone.
export const isBytes = (value: unknown): value is Uint8Array =>
  Object.prototype.toString.call(value) === "[object Uint8Array]";

/** The length of `text` in UTF-8, as TextEncoder would write it, without writing it. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3; // Lone surrogates are written as U+FFFD, three bytes.
  }
  return bytes;
}

/**
 * `path` without empty and "." segments: the file the host writes for it.
 * Two spellings of one file must meet in the duplicate check, or the later
 * would silently replace the earlier on disk.
 */
export function normalPath(path: string): string {
  return path
    .split("/")
    .filter((segment) => segment !== "" && segment !== ".")
    .join("/");
}

function pathProblem(path: string, normal: string, assets: ReadonlySet<string>, seen: ReadonlySet<string>): string | undefined {
  if (path.startsWith("/") || /^[A-Za-z]+:/.test(path)) return `absolute path: ${path}`;
  if (path.split("/").includes("..")) return `".." in path: ${path}`;
  // Only "." segments: it names the build folder itself.
  if (normal === "") return "file without path";
  if (assets.has(normal)) return `collides with asset: ${path}`;
  if (seen.has(normal)) return `duplicate path: ${path}`;
  return undefined;
}

/** Every problem of a builder's result, in file order; empty when it may be written. */
export function checkBuildOutput(result: unknown, manifest: Pick<BuilderManifest, "files">): string[] {
  const files = (result as { files?: unknown } | null | undefined)?.files;
  if (!Array.isArray(files)) return ["build() did not return { files: [...] }"];
  const assets = new Set(Object.keys(manifest.files ?? {}).filter((key) => key.startsWith("assets/")));
  const seen = new Set<string>();
  const problems: string[] = [];
  let total = 0;
  for (const file of files as unknown[]) {
    const { path, body } = (typeof file === "object" && file !== null ? file : {}) as { path?: unknown; body?: unknown };
    if (typeof path !== "string" || path === "") {
      problems.push("file without path");
      continue;
    }
    const normal = normalPath(path);
    const problem = pathProblem(path, normal, assets, seen);
    if (problem) problems.push(problem);
    seen.add(normal);
    if (typeof body === "string") total += utf8Length(body);
    else if (isBytes(body)) total += body.byteLength;
    else problems.push(`body not string/Uint8Array: ${path}`);
  }
  if (total > OUTPUT_CAP_BYTES) {
    problems.push(`output is ${(total / 1_000_000).toFixed(1)} MB (cap ${OUTPUT_CAP_BYTES / 1_000_000} MB)`);
  }
  return problems;
}
