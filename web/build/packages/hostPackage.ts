// Files as the host hands them over: relative paths with Base64 bodies.
import { decodeBase64 } from "../../lib";
import type { BuilderManifest, PackageFiles } from "./manifest";

export interface HostFile {
  relPath: string;
  base64: string;
}

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;


export function hostFiles(files: readonly HostFile[]): PackageFiles {
  return new Map(files.map((f) => [f.relPath, decodeBase64(f.base64)]));
}

/** A builder folder's package as the host reads it; not verified here. */
export async function readHostPackage(invoke: Invoke, builderId: string): Promise<{ manifest: BuilderManifest; files: PackageFiles }> {
  const read = (await invoke("read_builder_package", { builderId })) as { manifest: BuilderManifest; files: HostFile[] };
  return { manifest: read.manifest, files: hostFiles(read.files) };
}
