// The one-time move from the earlier layout, a whole store in one N-Quads
// resource, to one resource per document. Tried again on every start until
// the legacy resource is gone.

import type { Database } from "./database";
import type { Emitter } from "./events";
import { isMirrorable, toDbId } from "./ids";
import type { Mirror } from "./mirror";
import { CONFLICT, PodError, type Pod } from "./pod";
import { dropDatabaseMembers, fromRdf, isomorphic, type Doc } from "./rdf";

// Only needed to read old pod data.
export const LEGACY_BASE = "https://tarnwick.example/legacy/";
export const LEGACY_CREATED_BY = `${LEGACY_BASE}createdBy`;
const LEGACY_CONTEXT = { "@base": LEGACY_BASE, "@vocab": "" };

export interface LegacyOptions {
  db: Database;
  pod: Pod;
  mirror: Mirror;
  events: Emitter;
  webId: string;
  root: string;
  graph: string;
  legacy: { archivePath: string; path?: string };
}

async function exists(db: Database, id: string): Promise<boolean> {
  try {
    await db.get(toDbId(id));
    return true;
  } catch (err) {
    const e = err as { status?: number; reason?: string };
    // A deleted document counts as present: it must not come back.
    if (e.status === 404) return e.reason === "deleted";
    throw err;
  }
}

export async function migrateLegacy(o: LegacyOptions): Promise<void> {
  const url = `${new URL(o.webId).origin}/${o.legacy.path ?? o.graph}`;
  let first: Awaited<ReturnType<Pod["read"]>>;
  try {
    first = await o.pod.read(url);
  } catch (err) {
    // Where one origin serves many pods, the old place lies outside the
    // user's own, and nothing of theirs can be there.
    if (err instanceof PodError && err.status === 403) return;
    throw err;
  }
  if (!first) return;
  const kept = first.body
    .split("\n")
    .filter((line) => !line.includes(LEGACY_CREATED_BY))
    .join("\n");
  const docs = (await fromRdf(kept, LEGACY_CONTEXT))
    .map(dropDatabaseMembers)
    .filter((d: Doc) => isMirrorable(d["@id"]));
  for (const doc of docs) {
    const id = doc["@id"] as string;
    if (!(await exists(o.db, id))) await o.db.put({ ...doc, _id: toDbId(id) });
  }
  o.mirror.open();
  await o.mirror.mirrorAll();
  await o.mirror.whenIdle();
  const pending: string[] = [];
  for (const doc of docs) {
    const id = doc["@id"] as string;
    let rev: string | undefined;
    try {
      rev = (await o.db.get(toDbId(id)))._rev as string;
    } catch {
      continue;
    }
    if ((await o.mirror.projections.read(id))?.rev !== rev) pending.push(id);
  }
  if (pending.length > 0) {
    o.events.emit("migration-incomplete", { reason: "pending", pending });
    return;
  }
  const archiveUrl = o.root + o.legacy.archivePath;
  const folder = o.legacy.archivePath.split("/").slice(0, -1).join("/");
  if (folder) await o.pod.makePath(o.root, folder);
  await o.pod.write(archiveUrl, first.body, { overwrite: true });
  let etag = first.etag;
  if (etag === undefined) {
    const again = await o.pod.read(url);
    if (!again || (again.body !== first.body && !(await isomorphic(again.body, first.body)))) {
      o.events.emit("migration-incomplete", { reason: "legacy-changed" });
      return;
    }
    etag = again.etag;
  }
  if ((await o.pod.remove(url, etag)) === CONFLICT) {
    o.events.emit("migration-incomplete", { reason: "legacy-changed" });
    return;
  }
  o.events.emit("migrated", { count: docs.length, archiveUrl });
}
