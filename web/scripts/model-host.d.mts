// Types of model-host.mjs, for the tests that call it.

export interface PlannedFile {
  bytes: Buffer;
  /** "shipped" and "published" model files are copied; feeds and the catalogue are "generated". */
  from: "shipped" | "published" | "generated";
}

export function integrityOf(bytes: Uint8Array): string;
export function readTree(dir: string): Map<string, Buffer>;
export function planHosting(input: {
  shipped: Map<string, Buffer>;
  hosted: Map<string, Buffer>;
  modelHost: string;
}): { files: Map<string, PlannedFile>; problems: string[] };
export function differences(files: Map<string, PlannedFile>, hosted: Map<string, Buffer>): string[];
export function applyPlan(dir: string, files: Map<string, PlannedFile>, hosted: Map<string, Buffer>): void;
export function modelHost(options: {
  shippedRoot: string;
  hostingRoot: string;
  modelHost: string;
  check: boolean;
}): { problems: string[]; differences: string[]; written: boolean };
