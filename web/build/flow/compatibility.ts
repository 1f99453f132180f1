// Which item types a site's builder predates: types its model gained after the
// oldest model version the builder renders, up to the version the site uses.
import { compareVersions } from "../../model";
import { pinOf, storedFeed, type FeedEntry } from "../../registry";
import type { Doc } from "../../store";
import { loadPackage } from "../packages/sources";
import { isPackageUrl } from "../packages/resolve";
import type { BuilderRecord } from "../packages/record";
import { builderFloor } from "../packages/updates";

const above = (version: string, floor: string) => {
  try {
    return compareVersions(version, floor) > 0;
  } catch {
    return false;
  }
};

/** The types the versions above `floor`, up to `current`, add. */
export function typesAddedBetween(entries: readonly Pick<FeedEntry, "version" | "added">[], floor: string, current: string): Set<string> {
  const types = new Set<string>();
  for (const entry of entries) {
    if (!above(entry.version, floor) || above(entry.version, current)) continue;
    for (const type of entry.added ?? []) if (typeof type === "string") types.add(type);
  }
  return types;
}

/** Empty unless the site's builder is a published package it can load. */
export async function typesBuilderPredates(site: Doc): Promise<Set<string>> {
  const builder = site.builder;
  const modelId = typeof site.ontology === "string" ? site.ontology : "";
  const current = pinOf(modelId)?.ontologyVersion;
  if (typeof builder !== "string" || !isPackageUrl(builder) || !current) return new Set();
  const pin = typeof site.builderIntegrity === "string" ? site.builderIntegrity : undefined;
  // Only its address and pin are needed to load it.
  const record: BuilderRecord = { id: builder, source: "url", name: "", description: "", version: "", ontology: "", integrity: pin };
  const { manifest } = await loadPackage(record, pin);
  const floor = builderFloor(manifest);
  return floor ? typesAddedBetween(storedFeed(modelId), floor, current) : new Set();
}
