// Building a site: the build graph, builder packages and the sandbox they run in.
export {
  checkManifest,
  isSafeRelativePath,
  PackageCheckError,
  raiseProblems,
  verifyPackage,
  verifyPackageFiles,
  type BuilderManifest,
  type PackageFiles,
} from "./packages/manifest";
export {
  BuilderRunError,
  buildWithBuilder,
  checkBuildOutput,
  OUTPUT_CAP_BYTES,
  runBuilderSandbox,
  type BuildingBuilder,
  type BuildMode,
  type BuildOutputFile,
  type BuildRequest,
  type BuildResult,
  type LoadedPackage,
  type RunBuilderSandbox,
  type SandboxRun,
} from "./sandbox";
