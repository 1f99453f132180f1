// Opening a browser database. A window that holds it open lets go when another
// window upgrades or deletes it; a window still holding an older version makes
// the opening fail instead of waiting.

export interface OpenOptions {
  /** The version to open; the current one when left out. */
  version?: number;
  /** Creates what the version needs; runs only when the version rises. */
  upgrade?: (db: IDBDatabase) => void;
  /** Told when another window's upgrade or deletion closed this connection. */
  onClosed?: () => void;
}

export function openDatabase(name: string, { version, upgrade, onClosed }: OpenOptions = {}): Promise<IDBDatabase> {
  return new Promise<IDBDatabase>((resolve, reject) => {
    const req = version === undefined ? indexedDB.open(name) : indexedDB.open(name, version);
    req.onupgradeneeded = () => upgrade?.(req.result);
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => {
        db.close();
        onClosed?.();
      };
      resolve(db);
    };
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error(`${name} is blocked by another window`));
  });
}
