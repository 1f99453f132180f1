// Import from the pod at start: resources other devices wrote before this one had the documents.

import type { Database } from "./database";
import type { Emitter } from "./events";
import { isMirrorable, memberDocId, toDbId } from "./ids";
import type { Projections } from "./mirror";
import type { Pod } from "./pod";
import { fromRdf, isomorphic, toRdf, type Doc } from "./rdf";

export const NO_ETAG = "The pod returned no ETag; changes made to these resources outside tarnwick cannot be detected";

type State = "present" | "deleted" | "missing";

async function stateOf(db: Database, id: string): Promise<{ state: State; doc?: Doc }> {
  try {
    return { state: "present", doc: await db.get(toDbId(id)) };
  } catch (err) {
    const e = err as { status?: number; reason?: string };
    if (e.status === 404 && e.reason === "deleted") return { state: "deleted" };
    if (e.status === 404) return { state: "missing" };
    throw err;
  }
}

export async function importFromPod(
  db: Database,
  context: Record<string, unknown>,
  containerUrl: string,
  pod: Pod,
  projections: Projections,
  events: Emitter,
): Promise<void> {
  let warned = false;
  const noEtag = (etag: string | undefined) => {
    if (etag !== undefined || warned) return;
    warned = true;
    events.emit("sync-error", { stage: "import", error: new Error(NO_ETAG) });
  };
  for (const url of await pod.list(containerUrl)) {
    const id = memberDocId(containerUrl, url);
    if (!isMirrorable(id)) continue;
    try {
      const { state, doc } = await stateOf(db, id);
      const p = await projections.read(id);
      if (state === "present" && p) {
        const etag = await pod.etag(url);
        if (etag !== undefined && etag !== p.etag) events.emit("outside-change", { id, url });
      } else if (state === "present" && doc) {
        const read = await pod.read(url);
        if (!read) continue;
        noEtag(read.etag);
        if (await isomorphic(read.body, await toRdf(doc, context))) await projections.write(id, doc._rev as string, read.etag);
        else events.emit("outside-change", { id, url });
      } else if (state === "missing" && !p) {
        const read = await pod.read(url);
        if (!read) continue;
        noEtag(read.etag);
        const node = (await fromRdf(read.body, context)).find((n) => n["@id"] === id);
        if (!node) throw new Error(`${url} has no node ${id}`);
        const res = await db.put({ ...node, _id: toDbId(id), "@id": id });
        await projections.write(id, res.rev, read.etag);
      }
    } catch (error) {
      events.emit("sync-error", { stage: "import", id, url, error });
    }
  }
}
