// The active site's document and the type ids of its model, following the
// model as it registers.
import { useEffect, useState } from "react";
import { modelTypeIds, loadModelsForSites } from "../registry";
import { useStorageState } from "../storage";
import type { Doc } from "../store";

export interface ActiveSiteModel {
  siteId: string | undefined;
  /** The site's configuration document, once the site's store has it. */
  site: Doc | undefined;
  typeIds: readonly string[];
}

const NONE: readonly string[] = [];

export function useActiveSiteModel(): ActiveSiteModel {
  const { activeSite } = useStorageState();
  const site = activeSite?.docs.find((d) => d["@id"] === activeSite.id);
  const modelId = typeof site?.ontology === "string" ? site.ontology : undefined;
  const [loaded, setLoaded] = useState<string>();
  useEffect(() => {
    if (!activeSite || !modelId) return;
    let live = true;
    loadModelsForSites([{ "@id": activeSite.id, ontology: modelId, ontologyUrl: site?.ontologyUrl as string | undefined }]).then(
      () => live && setLoaded(modelId),
      () => {}, // the store layer reports models it cannot load
    );
    return () => {
      live = false;
    };
  }, [activeSite?.id, modelId]);
  const typeIds = modelId && loaded === modelId ? modelTypeIds(modelId) : NONE;
  return { siteId: activeSite?.id, site, typeIds };
}
