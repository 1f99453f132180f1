// The model registry alone in a page, driven by Chromium tests through
// `window.__registry`: real IndexedDB for the cache, real local storage, and
// fetches across origins to the model host.
import * as registry from "../../../registry";

const registrations: string[] = [];
registry.setRegistrationListener((r) => registrations.push(`${r.id} ${r.version}`));
const params = new URLSearchParams(location.search);
registry.configureRegistry({
  shippedBase: () => params.get("shipped") ?? "",
  updateSite: async () => undefined,
  updateSiteEntry: async () => undefined,
});

Object.assign(window, { __registry: { ...registry, registrations } });
document.title = "ready";
