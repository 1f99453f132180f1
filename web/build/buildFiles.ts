// Build output as it crosses to the host: relative paths with Base64 bodies.
import { encodeBase64 } from "../lib";
import type { HostFile } from "./packages/hostPackage";
import type { BuildOutputFile } from "./sandbox";

const utf8 = new TextEncoder();

export function buildFiles(files: readonly BuildOutputFile[]): HostFile[] {
  return files.map(({ path, body }) => ({
    relPath: path,
    base64: encodeBase64(typeof body === "string" ? utf8.encode(body) : body),
  }));
}
