// This Node process as one device's main window with the real content layer:
// a fresh pod account signed in, the memory adapter, the sync server of the
// run, and the given shipped models registered before any test runs.
import { fileURLToPath } from "node:url";
import { inject, vi } from "vitest";
import { listItems, readItem, readSiteList } from "../../content";
import { initAuth } from "../../pod";
import { configureRegistry, makeModelAvailable, modelGraph, setRegistrationListener, type CatalogueEntry } from "../../registry";
import { configureStorage, setNotify, setSyncServerAddress, startStorage, storageState, type Notification } from "../../storage";
import type { LoopbackHost } from "./loopback-host";
import { destroyMemoryDatabase } from "./memory-databases";
import { until } from "./other-device";
import { signInForTest } from "./signed-in";
import { createAccount, type PodAccount } from "./solid-server";
import { startStaticHost } from "./static-host";

const ASSETS = fileURLToPath(new URL("../../../assets/ontologies/", import.meta.url));
export const VOCAB = "https://vocab.kelvane.example";

export interface ContentDevice {
  account: PodAccount;
  /** Every notification shown. */
  shown: Notification[];
  /** The local databases the device reports it holds; add each site's. */
  graphs: Set<string>;
  close(): Promise<void>;
}

export async function startContentDevice(accountPrefix: string, models: CatalogueEntry[]): Promise<ContentDevice> {
  const account = await createAccount(inject("pod").base, `${accountPrefix}-${crypto.randomUUID().slice(0, 8)}`);
  const shipped = await startStaticHost(ASSETS);
  vi.stubGlobal("window", { __KELVANE_SETTINGS__: { vocabularyOrigin: VOCAB } });
  configureRegistry({ shippedBase: () => `${shipped.url}/` });
  // Registered up front, so no registration reopens the stores under the tests.
  setRegistrationListener(() => {});
  for (const model of models) await makeModelAvailable(model);
  setRegistrationListener(undefined);
  const shown: Notification[] = [];
  const graphs = new Set(["driftmark/settings"]);
  configureStorage({
    readSiteList,
    listItems,
    readItem,
    modelGraph,
    adapter: "memory",
    listLocalDatabases: async () => [...graphs],
    destroyDatabase: destroyMemoryDatabase,
  });
  setNotify((n) => shown.push(n));
  setSyncServerAddress(inject("syncServer").gateway);
  await initAuth();
  const stop = startStorage();
  let loopback: LoopbackHost | undefined;
  try {
    loopback = await signInForTest(account);
    await until("stores ready", () => storageState().settingsReady);
  } catch (err) {
    stop();
    await loopback?.close();
    await shipped.close();
    throw err;
  }
  return {
    account,
    shown,
    graphs,
    async close() {
      stop();
      await loopback?.close();
      await shipped.close();
      vi.unstubAllGlobals();
    },
  };
}
