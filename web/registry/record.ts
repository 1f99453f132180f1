// What the registry and the cache hold for one model file, and the pins that
// tie a site to one version of it.
import { compareVersions, major, modelHeader, parseVersion, type ModelDoc } from "../model";
import { modelHost } from "./config";

export interface ModelRecord {
  /** The header's "@id". */
  id: string;
  version: string;
  /** Where the file was read from. */
  url: string;
  /** Of the exact bytes read. */
  integrity: string;
  doc: ModelDoc;
  /** The header's versions feed. */
  updates?: string;
  /** Set by an install from a link. */
  name?: string;
}

export interface ModelPin {
  ontologyVersion: string;
  ontologyUrl: string;
  ontologyIntegrity: string;
}

/** The pins of sites whose document carries none. */
const BUILT_IN_PINS: Record<string, { version: string; integrity: string }> = {
  microblog: { version: "1.0.0", integrity: "sha256-aOsMocGISAYqaSnQ19W10pSgd4Sl4AeFlueo3y6x1so=" },
  "professional-services": { version: "1.0.0", integrity: "sha256-TcseEeyPBIwz880Y0KVOjtwuTurE/cgewrbonSyG+o4=" },
};

export function builtInPin(modelId: string): ModelPin | undefined {
  const pin = Object.hasOwn(BUILT_IN_PINS, modelId) ? BUILT_IN_PINS[modelId] : undefined;
  if (!pin) return undefined;
  return {
    ontologyVersion: pin.version,
    ontologyUrl: `${modelHost()}/${modelId}/${pin.version}/ontology.json`,
    ontologyIntegrity: pin.integrity,
  };
}

export function pinOfRecord(record: ModelRecord): ModelPin {
  return { ontologyVersion: record.version, ontologyUrl: record.url, ontologyIntegrity: record.integrity };
}

/** A string member's value, unless it is missing, empty or no string. */
export function nonEmpty(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** The header's label, else the model id. */
export function labelOf(record: ModelRecord): string {
  return nonEmpty(modelHeader(record.doc)?.label) ?? record.id;
}

export function vocabOf(record: ModelRecord): string | undefined {
  return nonEmpty(modelHeader(record.doc)?.vocab);
}

export function isVersion(text: unknown): text is string {
  try {
    parseVersion(text as string);
    return true;
  } catch {
    return false;
  }
}

/** The one with the highest version; versions that do not parse never win. */
export function highest<T extends { version: string }>(list: readonly T[]): T | undefined {
  let best: T | undefined;
  for (const item of list) {
    if (!isVersion(item.version)) continue;
    if (!best || compareVersions(item.version, best.version) > 0) best = item;
  }
  return best;
}

/** Whether `version` is of the same major as `than` and lower. */
export function isOlderSameMajor(version: string, than: string): boolean {
  if (!isVersion(version) || !isVersion(than)) return false;
  return major(version) === major(than) && compareVersions(version, than) < 0;
}
