// A screen's site build controller: made once per site, following the site
// document and the signed-in state.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { useSite } from "../../content";
import { useAuthState } from "../../pod";
import type { Doc } from "../../store";
import { SiteBuildController, type FlowView } from "./controller";

export interface SiteBuild {
  controller: SiteBuildController;
  view: FlowView;
  site: Doc | undefined;
}

export function useSiteBuild(siteId: string): SiteBuild {
  const { site } = useSite(siteId);
  const current = useRef(site);
  current.current = site;
  const controller = useMemo(
    () => new SiteBuildController(() => siteId, () => current.current),
    [siteId],
  );
  useSyncExternalStore(controller.subscribe, controller.snapshot);
  useAuthState();
  useEffect(() => controller.configChanged(), [controller, site]);
  return { controller, view: controller.view(), site };
}
