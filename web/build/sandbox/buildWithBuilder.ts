// One build of a site's graph with a builder: its v2 package in the sandbox,
// or the host's package build for builder folders without one.
import { hostFiles, readHostPackage, type HostFile, type Invoke } from "../packages/hostPackage";
import type { BuilderRecord } from "../packages/record";
import { raiseProblems, verifyPackage, type BuilderManifest, type PackageFiles } from "../packages/manifest";
import { checkBuildOutput, normalPath, type BuildOutputFile, type FileBody } from "./output";
import { runBuilderSandbox, type RunBuilderSandbox } from "./run";

/** What a build needs of a builder record. */
export type BuildingBuilder = Pick<BuilderRecord, "id" | "source" | "v2">;

export type { Invoke };

/** A builder package as loaded: its manifest (unverified) and its files. */
export interface LoadedPackage {
  manifest: unknown;
  files: PackageFiles;
}

export type BuildMode = "auto" | "v1";

export interface BuildResult {
  files: BuildOutputFile[];
  /** The host's output folder of a package build; null for sandboxed builds. */
  dir: string | null;
}

export interface BuildRequest {
  builder: BuildingBuilder;
  doc: unknown;
  invoke: Invoke;
  sandbox?: RunBuilderSandbox;
  mode?: BuildMode;
  loadPackage?: (builder: BuildingBuilder) => Promise<LoadedPackage>;
}

/** The package the host reads from the builder's folder. */
export function hostPackageLoader(invoke: Invoke) {
  return (builder: BuildingBuilder): Promise<LoadedPackage> => readHostPackage(invoke, builder.id);
}

/** Exactly a view's bytes: a small view must not keep, or carry on, a large buffer. */
const ownBytes = (body: FileBody): FileBody =>
  typeof body === "string" || body.byteLength === body.buffer.byteLength ? body : new Uint8Array(body);

export async function buildWithBuilder({
  builder,
  doc,
  invoke,
  sandbox = runBuilderSandbox,
  mode = "auto",
  loadPackage = hostPackageLoader(invoke),
}: BuildRequest): Promise<BuildResult> {
  // The builder sees plain JSON, nothing of the page's objects.
  const graph: unknown = JSON.parse(JSON.stringify(doc));

  if (builder.v2 && mode !== "v1") {
    const { manifest, files } = await loadPackage(builder);
    await verifyPackage(manifest, files);
    const checked = manifest as BuilderManifest;
    const source = new TextDecoder("utf-8").decode(files.get(checked.entry));
    const result = await sandbox({ source, doc: graph });
    raiseProblems(checkBuildOutput(result, checked));
    const built = (result as { files: BuildOutputFile[] }).files.map(({ path, body }) => ({ path: normalPath(path), body: ownBytes(body) }));
    const assets = [...files]
      .filter(([path]) => path.startsWith("assets/"))
      .map(([path, body]) => ({ path, body }));
    return { dir: null, files: [...built, ...assets] };
  }

  if (builder.source === "url") throw new Error("A builder installed by URL has no npm build.");
  const dir = (await invoke("build_site", { builderId: builder.id, payload: JSON.stringify(graph) })) as string;
  const output = (await invoke("read_build_output", { builderId: builder.id })) as HostFile[];
  return { dir, files: [...hostFiles(output)].map(([path, body]) => ({ path, body })) };
}
