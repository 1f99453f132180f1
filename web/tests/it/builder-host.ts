// Global setup: the published builders (hosting/builders) served on loopback
// as the builder publisher serves them.
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { startStaticHost } from "./static-host";

export const BUILDER_HOST_ROOT = fileURLToPath(new URL("../../../hosting/builders/", import.meta.url));

declare module "vitest" {
  export interface ProvidedContext {
    /** The builder publisher's origin: "http://127.0.0.1:{port}". */
    builderHost: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const host = await startStaticHost(BUILDER_HOST_ROOT);
  project.provide("builderHost", host.url);
  return () => host.close();
}
