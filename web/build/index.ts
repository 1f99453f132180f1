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

// Builder loading: where builders come from, their packages, and their updates.
export { builtInPackage, builtInPackages, forgetBuiltIns } from "./packages/builtin";
export { configureBuilders, onPublisherHost, type BuilderHooks } from "./packages/config";
export { fetchPackage } from "./packages/fetch";
export { EARLIER_MICROBLOG_INTEGRITY, KNOWN_FEEDS } from "./packages/knownFeeds";
export { builderNameSlug, publishBuilderPackage } from "./packages/podCopy";
export { fetchWithPodRetry } from "./packages/podRetry";
export {
  builderLabel,
  urlBuilderInfo,
  type BuilderPackage,
  type BuilderRecord,
  type BuilderSource,
  type FetchedPackage,
} from "./packages/record";
export { installBuilderFromUrl, isPackageUrl, resolveBuilderUrl, type FeedVersion, type Resolved } from "./packages/resolve";
export { listAvailableBuilders, loadPackage } from "./packages/sources";
export { removeInstalledBuilder, storePackage, type InstalledBuilder } from "./packages/store";
export {
  builderFloor,
  cachedUpdateFeed,
  fetchUpdateFeed,
  FEED_TIMEOUT_MS,
  keepUpdateFeed,
  pickBuilderUpdate,
  todaysUpdateFeed,
  updateFeedFor,
  type UpdateEntry,
  type UpdateFeed,
} from "./packages/updates";

// Running a builder: the sandbox, the package build, and checking what comes back.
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

// A stored site's graph, and build output as the host takes it.
export { buildFiles } from "./buildFiles";
export { siteBuildGraph } from "./siteGraph";

// The build, preview and publish flow, and its screens.
export { deriveFlow, SiteBuildController, type FlowState, type FlowView, type Phase, type Progress, type UpdateOffer } from "./flow/controller";
export { buildMatches, forgetLastBuilds, keepLastBuild, lastBuild, sameDocuments, type LastBuild } from "./flow/lastBuild";
export { availableBuildersFor, buildSiteUrl, domainSiteUrl, isCompatibleBuilder, pickPreviewPath, PLACEHOLDER_SITE_URL } from "./flow/rules";
export { useSiteBuild, type SiteBuild } from "./flow/useSiteBuild";
export { BuilderNotice } from "./screens/BuilderNotice";
export { BuildScreen } from "./screens/BuildScreen";
export { InstallBuilderDialog } from "./screens/InstallBuilderDialog";
export { typesAddedBetween, typesBuilderPredates } from "./flow/compatibility";
export { ItemPreview } from "./screens/ItemPreview";
export { PublishScreen } from "./screens/PublishScreen";
export { SiteOverview } from "./screens/SiteOverview";
