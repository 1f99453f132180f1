// Types of builder-host.mjs, for the tests that call it.
import type { PlannedFile } from "./model-host.mjs";

export function planHosting(input: {
  shipped: Map<string, Buffer>;
  hosted: Map<string, Buffer>;
  builderHost: string;
}): { files: Map<string, PlannedFile>; problems: string[] };
export function builderHost(options: {
  shippedRoot: string;
  hostingRoot: string;
  builderHost: string;
  check: boolean;
}): { problems: string[]; differences: string[]; written: boolean };
