// Listing and deleting container trees (LDP containment read as JSON-LD).
import { expand, JSON_LD, type RequestFn } from "../lib";

const CONTAINS = "http://www.w3.org/ns/ldp#contains";

/** Direct children of a container; anything unreadable gives none. */
async function childrenOf(container: string, request: RequestFn): Promise<string[]> {
  try {
    const res = await request(container, { headers: { Accept: JSON_LD } });
    if (!res.ok) return [];
    const expanded = await expand(JSON.parse(await res.text()), { base: container });
    const out: string[] = [];
    for (const node of expanded) {
      const values = node[CONTAINS];
      if (!Array.isArray(values)) continue;
      for (const v of values) {
        const id = (v as Record<string, unknown>)["@id"];
        if (typeof id === "string" && id.startsWith(container) && id !== container) out.push(id);
      }
    }
    return out;
  } catch {
    return [];
  }
}

export async function listContainerTree(container: string, request: RequestFn): Promise<string[]> {
  const found: string[] = [];
  const walk = async (url: string) => {
    for (const child of await childrenOf(url, request)) {
      if (child.endsWith("/")) await walk(child);
      else found.push(child.slice(container.length));
    }
  };
  await walk(container);
  return found.sort();
}

export async function deleteContainerTree(url: string, request: RequestFn): Promise<string[]> {
  const failures: string[] = [];
  const remove = async (target: string) => {
    if (target.endsWith("/")) {
      for (const child of await childrenOf(target, request)) await remove(child);
    }
    try {
      const res = await request(target, { method: "DELETE" });
      if (!res.ok && res.status !== 404) failures.push(`${target} (${res.status})`);
    } catch (err) {
      failures.push(`${target} (${err instanceof Error ? err.message : String(err)})`);
    }
  };
  await remove(url);
  return failures;
}
