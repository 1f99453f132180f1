// Writes to the settings document: read, change, write against the revision
// read, and read again when another write got in between.
import type { Doc } from "../store";
import { statusOf } from "./notices";
import { withSettingsStore } from "./reload";

const ATTEMPTS = 3;

/** Runs `write` again when the store answers a conflict (another write got in between), up to three times. */
export async function retryOnConflict<T>(write: () => Promise<T>): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await write();
    } catch (err) {
      if (statusOf(err) !== 409 || attempt === ATTEMPTS) throw err;
    }
  }
}

/**
 * `change` gets the stored document (or none) and gives the members to merge
 * into it, or none to write nothing. Without a document one is created.
 */
export async function changeSettingsDocument(change: (config: Doc | undefined) => Doc | undefined): Promise<void> {
  await withSettingsStore((store) =>
    retryOnConflict(async () => {
      const config = await store.get("config");
      const members = change(config);
      if (members === undefined) return;
      if (config) await store.put("config", { ...members, _rev: config._rev });
      else await store.post({ "@id": "config", "@type": "Config", ...members, created: new Date().toISOString() });
    }),
  );
}
