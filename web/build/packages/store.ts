// The builder packages installed on this device from a URL, in their own
// browser database. Every operation opens it, runs one transaction on one
// store and closes it again, so no window holds it open.
import { openDatabase } from "../../lib";
import type { BuilderManifest } from "./manifest";
import type { BuilderPackage } from "./record";

const DATABASE = "driftmark-builders";
const PACKAGES = "packages";
const INSTALLED = "installed";

export interface StoredPackage {
  integrity: string;
  manifest: BuilderManifest;
  files: [path: string, bytes: Uint8Array][];
}

export interface InstalledBuilder {
  url: string;
  integrity: string;
  manifest: BuilderManifest;
  installedAt: string;
}

function open(): Promise<IDBDatabase> {
  return openDatabase(DATABASE, {
    version: 1,
    upgrade: (db) => {
      if (!db.objectStoreNames.contains(PACKAGES)) db.createObjectStore(PACKAGES, { keyPath: "integrity" });
      if (!db.objectStoreNames.contains(INSTALLED)) db.createObjectStore(INSTALLED, { keyPath: "url" });
    },
  });
}

async function run<T>(
  name: typeof PACKAGES | typeof INSTALLED,
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await open();
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(name, mode);
      const req = work(tx.objectStore(name));
      tx.oncomplete = () => resolve(req.result);
      tx.onerror = () => reject(tx.error ?? req.error);
      tx.onabort = () => reject(tx.error ?? new Error(`the ${name} transaction of ${DATABASE} was aborted`));
    });
  } finally {
    db.close();
  }
}

/** Keeps a package that passed its checks, then the URL it was installed from. */
export async function storePackage(pkg: { url: string; integrity: string; manifest: BuilderManifest; files: BuilderPackage["files"] }): Promise<void> {
  const record: StoredPackage = { integrity: pkg.integrity, manifest: pkg.manifest, files: [...pkg.files] };
  await run(PACKAGES, "readwrite", (s) => s.put(record));
  const installed: InstalledBuilder = {
    url: pkg.url,
    integrity: pkg.integrity,
    manifest: pkg.manifest,
    installedAt: new Date().toISOString(),
  };
  await run(INSTALLED, "readwrite", (s) => s.put(installed));
}

export async function storedPackage(integrity: string): Promise<StoredPackage | undefined> {
  return (await run(PACKAGES, "readonly", (s) => s.get(integrity))) as StoredPackage | undefined;
}

/** Every installed URL, in key order. */
export async function installedBuilders(): Promise<InstalledBuilder[]> {
  return (await run(INSTALLED, "readonly", (s) => s.getAll())) as InstalledBuilder[];
}

/** Forgets the URL; its package goes too unless another installed URL shares it. */
export async function removeInstalledBuilder(url: string): Promise<void> {
  const all = await installedBuilders();
  const gone = all.find((r) => r.url === url);
  await run(INSTALLED, "readwrite", (s) => s.delete(url));
  if (gone && !all.some((r) => r.url !== url && r.integrity === gone.integrity)) {
    await run(PACKAGES, "readwrite", (s) => s.delete(gone.integrity));
  }
}
