// One site's builder choice, builds, previews and publishes, as one screen
// holds them. Several screens may hold one for the same site; they share only
// the site's last build.
import { invoke, openPreview, platformKind } from "../../host";
import { updateItem } from "../../content";
import { authState, publishSiteJson, setSitePublic, siteContainer, uploadSiteFiles, withdrawSiteJson } from "../../pod";
import { modelGraph, pinOf, shortVersion } from "../../registry";
import { messageOf, showNotification, storageState } from "../../storage";
import type { Doc } from "../../store";
import { buildFiles } from "../buildFiles";
import { projectSite } from "../graph";
import { builtInPackage } from "../packages/builtin";
import { hooks } from "../packages/config";
import { publishBuilderPackage } from "../packages/podCopy";
import { builderLabel, type BuilderRecord } from "../packages/record";
import { installBuilderFromUrl, isPackageUrl } from "../packages/resolve";
import { listAvailableBuilders, loadPackage } from "../packages/sources";
import {
  fetchBuilderUpdate,
  installBuilderUpdate,
  pickBuilderUpdate,
  todaysUpdateFeed,
  updateFeedFor,
  type UpdateEntry,
} from "../packages/updates";
import { buildWithBuilder, type BuildMode, type BuildOutputFile } from "../sandbox";
import { buildMatches, keepLastBuild, lastBuild } from "./lastBuild";
import { availableBuildersFor, buildSiteUrl, domainSiteUrl, pickPreviewPath } from "./rules";

export type Phase = "none" | "building" | "publishing";

export interface UpdateOffer extends UpdateEntry {
  name: string;
  /** Installed on this device without signing in. */
  cached: boolean;
}

/** How far a long step has come; `done` of `total` when it counts files. */
export interface Progress {
  step: string;
  done?: number;
  total?: number;
}

export interface FlowState {
  builders: BuilderRecord[];
  loaded: boolean;
  builderId: string | undefined;
  phase: Phase;
  settingPublic: boolean;
  adopting: boolean;
  updating: boolean;
  installDialogOpen: boolean;
  fetching: boolean;
  builderError: string | undefined;
  updateOffer: UpdateOffer | undefined;
  v2Failed: boolean;
  progress: Progress | undefined;
  /** Until the host answers, the desktop is assumed. */
  desktop: boolean;
}

export interface FlowView extends FlowState {
  availableBuilders: BuilderRecord[];
  currentBuilder: BuilderRecord | undefined;
  builderLabel: string | undefined;
  missingBuilder: string | undefined;
  needsPublishedBuilder: boolean;
  fetchingBuilder: boolean;
  building: boolean;
  publishing: boolean;
  isPublic: boolean;
  signedIn: boolean;
}

const LONG = { destructive: true, long: true } as const;

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

export function deriveFlow(state: FlowState, config: Doc | undefined, signedIn: boolean): FlowView {
  const configBuilder = text(config?.builder);
  const currentBuilder = state.builders.find((b) => b.id === state.builderId);
  const missingBuilder =
    state.loaded && configBuilder && !state.builders.some((b) => b.id === configBuilder) ? configBuilder : undefined;
  return {
    ...state,
    availableBuilders: availableBuildersFor(state.builders, config?.ontology),
    currentBuilder,
    builderLabel: currentBuilder && builderLabel(currentBuilder),
    missingBuilder,
    needsPublishedBuilder: !state.desktop && configBuilder !== undefined && !isPackageUrl(configBuilder),
    fetchingBuilder: state.fetching || state.adopting,
    building: state.phase === "building",
    publishing: state.phase !== "none",
    isPublic: config?.public === true,
    signedIn,
  };
}

const nowIso = () => new Date().toISOString();


export class SiteBuildController {
  private state: FlowState = {
    builders: [],
    loaded: false,
    builderId: undefined,
    phase: "none",
    settingPublic: false,
    adopting: false,
    updating: false,
    installDialogOpen: false,
    fetching: false,
    builderError: undefined,
    updateOffer: undefined,
    v2Failed: false,
    progress: undefined,
    desktop: true,
  };
  private readonly listeners = new Set<() => void>();
  /** The site document whose initial selection was made. */
  private selectedFor: string | undefined;
  private pendingWrite: string | undefined;
  private readonly tried = new Set<string>();

  constructor(
    readonly getId: () => string,
    readonly getSiteConfig: () => Doc | undefined,
  ) {
    void platformKind().then((kind) => this.set({ desktop: kind === "desktop" }));
    void this.refreshBuilders();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): FlowState => this.state;

  view(): FlowView {
    return deriveFlow(this.state, this.getSiteConfig(), signedIn());
  }

  private set(change: Partial<FlowState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  setInstallDialogOpen(open: boolean): void {
    this.set({ installDialogOpen: open });
  }

  private get siteId(): string {
    return this.getId();
  }

  private get busy(): boolean {
    return this.state.phase !== "none" || this.state.settingPublic;
  }

  async refreshBuilders(): Promise<void> {
    try {
      const builders = await listAvailableBuilders();
      this.set({ builders, loaded: true });
      this.configChanged();
    } catch (err) {
      showNotification("Failed to load builders", { description: messageOf(err), destructive: true });
    }
  }

  /** The screen calls this whenever the site document may have changed. */
  configChanged(): void {
    const config = this.getSiteConfig();
    const docId = text(config?.["@id"]);
    if (docId && this.state.builders.length > 0 && this.selectedFor !== docId) {
      const named = text(config?.builder);
      const first = availableBuildersFor(this.state.builders, config?.ontology).find((b) => b.source !== "builtin");
      const chosen = named ?? first?.id;
      if (chosen !== undefined) {
        this.selectedFor = docId;
        this.select(chosen);
      }
    }
    const missing = this.view().missingBuilder;
    if (missing && isPackageUrl(missing) && !this.state.fetching && !this.tried.has(missing)) void this.fetchMissing(missing);
  }

  /** Selects a builder; a choice other than the site's own is adopted or written into the site. */
  select(id: string | undefined): void {
    this.set({ builderId: id, v2Failed: false });
    const config = this.getSiteConfig();
    if (id === undefined || !config || id === text(config.builder)) return;
    const record = this.state.builders.find((b) => b.id === id);
    if (record?.source === "builtin") {
      if (!this.state.adopting) void this.adopt(record);
      return;
    }
    void this.writeBuilder(id, record);
  }

  private async writeBuilder(id: string, record: BuilderRecord | undefined): Promise<void> {
    if (this.pendingWrite === id) return;
    this.pendingWrite = id;
    try {
      const integrity = record?.source === "url" ? (record.integrity ?? null) : null;
      await updateItem(this.siteId, this.siteId, { builder: id, builderIntegrity: integrity });
    } catch (err) {
      showNotification("Couldn't save builder", { description: messageOf(err), destructive: true });
    } finally {
      if (this.pendingWrite === id) this.pendingWrite = undefined;
    }
  }

  /** A built-in builder is used as a copy in the user's pod, so every device builds with the same bytes. */
  private async adopt(record: BuilderRecord): Promise<void> {
    this.set({ adopting: true });
    try {
      const pkg = await builtInPackage(record.integrity);
      if (!pkg) throw new Error(`${record.name} ${record.version} isn't bundled with this app.`);
      const copy = await publishBuilderPackage(pkg.manifest, pkg.files, pkg.manifestBytes);
      await this.refreshBuilders();
      this.select(copy.id);
      if (copy.isPublic === false) {
        showNotification(`${record.name} is on your pod, but private`, {
          description: "Your devices can use it; other people's can't fetch it.",
          long: true,
        });
      }
    } catch (err) {
      showNotification(`Couldn't use ${record.name}`, { description: messageOf(err), ...LONG });
      this.set({ builderId: text(this.getSiteConfig()?.builder) });
    } finally {
      this.set({ adopting: false });
    }
  }

  private async fetchMissing(id: string): Promise<void> {
    this.tried.add(id);
    this.set({ fetching: true, builderError: undefined });
    try {
      await installBuilderFromUrl(id, text(this.getSiteConfig()?.builderIntegrity));
      await this.refreshBuilders();
    } catch (err) {
      this.set({ builderError: messageOf(err) });
    } finally {
      this.set({ fetching: false });
    }
  }

  /** The pin a build loads its package with. */
  private pinFor(record: BuilderRecord): string | undefined {
    if (record.source !== "url") return undefined;
    return text(this.getSiteConfig()?.builderIntegrity) ?? record.integrity;
  }

  /** The active site's documents as loaded; they are what freshness is judged by. */
  private documents(): readonly Doc[] {
    const active = storageState().activeSite;
    if (active?.id !== this.siteId) throw new Error(`${this.siteId} isn't open`);
    return active.docs;
  }

  private progress(progress: Progress | undefined): void {
    this.set({ progress });
  }

  private siteUrl(): Promise<string> {
    const config = this.getSiteConfig();
    return buildSiteUrl(config, signedIn() ? () => siteContainer(this.siteId) : undefined);
  }

  private async runBuild(record: BuilderRecord, mode: BuildMode, siteUrl: string): Promise<{ files: BuildOutputFile[]; dir: string }> {
    const siteId = this.siteId;
    this.progress({ step: "Reading the site" });
    const docs = this.documents();
    const modelId = text(this.getSiteConfig()?.ontology) ?? "";
    const graph = projectSite({ documents: docs, modelId, modelGraph: modelGraph(modelId), siteUrl });
    await invoke("dump_graph", { siteId, payload: JSON.stringify(graph, null, 2) }).catch((err) =>
      console.warn("[build] graph not written", err),
    );
    const pin = this.pinFor(record);
    this.progress({ step: "Running the builder" });
    const result = await buildWithBuilder({
      builder: record,
      doc: graph,
      invoke,
      mode,
      loadPackage: () => loadPackage(record, pin),
    });
    let dir = result.dir;
    if (dir === null) {
      this.progress({ step: `Writing ${result.files.length} files` });
      dir = await invoke<string>("write_site_build", { siteId, files: buildFiles(result.files) });
    }
    keepLastBuild(siteId, { builderId: record.id, integrity: pin, siteUrl, docs, dir, files: result.files });
    return { files: result.files, dir };
  }

  private offersPackageBuild(record: BuilderRecord, mode: BuildMode): boolean {
    return Boolean(record.v2) && record.source !== "url" && mode !== "v1";
  }

  async build(mode: BuildMode = "auto"): Promise<BuildOutputFile[] | undefined> {
    const record = this.view().currentBuilder;
    if (!record || this.busy) return undefined;
    this.set({ phase: "building" });
    try {
      const { files, dir } = await this.runBuild(record, mode, await this.siteUrl());
      this.set({ v2Failed: false });
      await updateItem(this.siteId, this.siteId, { builtAt: nowIso() }).catch(() => undefined);
      showNotification("Built", { description: `${files.length} files → ${dir}` });
      return files;
    } catch (err) {
      console.error("[build]", err);
      if (this.offersPackageBuild(record, mode)) this.set({ v2Failed: true });
      showNotification("Build failed", { description: messageOf(err), ...LONG });
      return undefined;
    } finally {
      this.set({ phase: "none", progress: undefined });
    }
  }

  async preview(itemId?: string): Promise<void> {
    const record = this.view().currentBuilder;
    if (!this.state.desktop || !record || this.busy) return;
    this.set({ phase: "building" });
    try {
      const docs = this.documents();
      const last = lastBuild(this.siteId);
      const files = buildMatches(last, { builderId: record.id, integrity: this.pinFor(record), docs })
        ? last.files
        : (await this.runBuild(record, "auto", await this.siteUrl())).files;
      this.set({ v2Failed: false });
      const item = itemId === undefined ? undefined : docs.find((d) => d["@id"] === itemId && d["@type"] !== "Config");
      const candidates = item ? [itemId!, text(item.slug)].filter((c): c is string => c !== undefined) : itemId ? [itemId] : [];
      this.progress({ step: "Opening the preview" });
      await openPreview(this.siteId, buildFiles(files), pickPreviewPath(files, candidates) ?? null);
    } catch (err) {
      console.error("[preview]", err);
      if (record.v2 && record.source !== "url") this.set({ v2Failed: true });
      showNotification("Preview failed", { description: messageOf(err), ...LONG });
    } finally {
      this.set({ phase: "none", progress: undefined });
    }
  }

  async publish(mode: BuildMode = "auto"): Promise<void> {
    const record = this.view().currentBuilder;
    if (!record || this.busy) return;
    if (!signedIn()) {
      showNotification("Sign in to publish", { destructive: true });
      return;
    }
    const siteId = this.siteId;
    let building = false;
    this.set({ phase: "publishing" });
    try {
      const siteUrl = domainSiteUrl(this.getSiteConfig()) ?? (await siteContainer(siteId));
      const last = lastBuild(siteId);
      let files: BuildOutputFile[];
      if (buildMatches(last, { builderId: record.id, integrity: this.pinFor(record), docs: this.documents(), siteUrl })) {
        files = last.files;
      } else {
        building = true;
        this.set({ phase: "building" });
        files = (await this.runBuild(record, mode, siteUrl)).files;
        building = false;
      }
      this.set({ v2Failed: false, phase: "publishing" });
      const { base, count } = await uploadSiteFiles(siteId, files, (done, total) =>
        this.progress({ step: "Uploading", done, total }),
      );
      if (this.getSiteConfig()?.public === true) {
        this.progress({ step: "Making the site public" });
        await setSitePublic(siteId, true, files.map((f) => f.path));
        if (this.getSiteConfig()?.public === true) await publishSiteJson(siteId);
      } else {
        await withdrawSiteJson(siteId).catch((err) => console.warn("[publish] site.json not withdrawn", err));
      }
      const now = nowIso();
      await updateItem(siteId, siteId, { builtAt: now, publishedAt: now, published: base }).catch(() => undefined);
      showNotification("Published", { description: `${count} files → ${base}` });
    } catch (err) {
      console.error("[publish]", err);
      if (building && this.offersPackageBuild(record, mode)) this.set({ v2Failed: true });
      showNotification(building ? "Build failed" : "Publish failed", { description: messageOf(err), ...LONG });
    } finally {
      this.set({ phase: "none", progress: undefined });
    }
  }

  async setPublic(isPublic: boolean): Promise<void> {
    if (!this.getSiteConfig() || this.state.settingPublic) return;
    if (!signedIn()) {
      showNotification("Sign in to change visibility", { destructive: true });
      return;
    }
    const siteId = this.siteId;
    this.set({ settingPublic: true });
    try {
      try {
        await updateItem(siteId, siteId, { public: isPublic });
        await setSitePublic(siteId, isPublic);
      } catch (err) {
        const message = messageOf(err);
        if (isPublic) {
          showNotification("Visibility saved", { description: `Will apply on next publish — ${message.slice(0, 140)}`, long: true });
        } else {
          showNotification("Couldn't make the site private — try again", { description: message.slice(0, 160), ...LONG });
        }
        return;
      }
      try {
        await (isPublic ? publishSiteJson(siteId) : withdrawSiteJson(siteId));
      } catch (err) {
        const title = isPublic ? "Site is public, but custom domains won't update" : "Custom domains may still show this site";
        showNotification(title, { description: messageOf(err).slice(0, 160), ...LONG });
        return;
      }
      showNotification(isPublic ? "Site is public" : "Site is private");
    } finally {
      this.set({ settingPublic: false });
    }
  }

  async maybeCheckBuilderUpdate(): Promise<void> {
    const record = this.view().currentBuilder;
    if (!record || this.state.updating) return;
    try {
      const config = this.getSiteConfig();
      const pin = text(config?.builderIntegrity);
      const pkg = await loadPackage(record, pin ?? record.integrity);
      const feedUrl = updateFeedFor(pkg.manifest, pin ?? record.integrity);
      if (!feedUrl) {
        this.set({ updateOffer: undefined });
        return;
      }
      const feed = await todaysUpdateFeed(feedUrl, pkg.manifest.name);
      const modelVersion = pinOf(text(config?.ontology) ?? "")?.ontologyVersion;
      if (!modelVersion) return;
      const picked = pickBuilderUpdate(feed.versions, modelVersion, pkg.manifest.version);
      const offer = this.state.updateOffer;
      if (offer?.cached && picked && offer.version === picked.version) return;
      this.set({ updateOffer: picked && { ...picked, name: feed.name ?? record.name, cached: false } });
    } catch (err) {
      console.warn("[build] builder update check failed", err);
    }
  }

  async updateBuilder(): Promise<void> {
    const offer = this.state.updateOffer;
    if (!offer || !this.view().currentBuilder || this.state.updating) return;
    this.set({ updating: true });
    const shown = `${offer.name} ${shortVersion(offer.version)}`;
    try {
      if (signedIn()) {
        const pkg = await fetchBuilderUpdate(offer, hooks.fetch);
        const copy = await publishBuilderPackage(pkg.manifest, pkg.files, pkg.manifestBytes);
        await this.refreshBuilders();
        this.select(copy.id);
        this.set({ updateOffer: undefined });
        showNotification(shown, { description: "The next publish uses it" });
      } else {
        await installBuilderUpdate(offer);
        await this.refreshBuilders();
        this.set({ updateOffer: { ...offer, cached: true } });
        showNotification(`${shown} cached on this device`, { description: "Sign in to use it on all your devices", long: true });
      }
    } catch (err) {
      showNotification("Couldn't update the builder", { description: messageOf(err), ...LONG });
    } finally {
      this.set({ updating: false });
    }
  }

  async registerLocalBuilder(path: string): Promise<void> {
    try {
      const manifest = await invoke<{ name?: string }>("register_local_builder", { path });
      showNotification("Registered", { description: manifest?.name ?? path });
      await this.refreshBuilders();
    } catch (err) {
      showNotification("Register failed", { description: messageOf(err), destructive: true });
    }
  }
}

function signedIn(): boolean {
  return authState().session !== null;
}
