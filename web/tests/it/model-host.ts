// Global setup of the integration project: the published models (hosting/models)
// served on loopback as the model host serves them.
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { startStaticHost } from "./static-host";

/** The folder the model host serves at its root. */
export const MODEL_HOST_ROOT = fileURLToPath(new URL("../../../hosting/models/", import.meta.url));

declare module "vitest" {
  export interface ProvidedContext {
    /** The model host's origin: "http://127.0.0.1:{port}". */
    modelHost: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const host = await startStaticHost(MODEL_HOST_ROOT);
  project.provide("modelHost", host.url);
  return () => host.close();
}
