// The builder sandbox and the one operation that builds a site with a builder.
export { buildWithBuilder, hostPackageLoader } from "./buildWithBuilder";
export type { BuildingBuilder, BuildMode, BuildRequest, BuildResult, LoadedPackage } from "./buildWithBuilder";
export { checkBuildOutput, OUTPUT_CAP_BYTES, type BuildOutputFile, type FileBody } from "./output";
export { BuilderRunError, runBuilderSandbox, type RunBuilderSandbox, type SandboxRun } from "./run";
