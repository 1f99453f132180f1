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
export { graphText, projectSite, siteLanguages, type BuildGraph, type GraphNode, type ProjectionInput } from "./graph";
