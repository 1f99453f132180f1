// The store's pod requests: conditional reads and writes by ETag, each aborted after 30 s.

import { findStorageRoot, fromRDF, NQUADS, TURTLE, type RequestFn } from "../lib";

const TIMEOUT_MS = 30_000;
const LDP_CONTAINS = "http://www.w3.org/ns/ldp#contains";

/** A failed pod request; retryable for 429, 5xx and network failures. */
export class PodError extends Error {
  constructor(
    message: string,
    readonly status: number | undefined,
    readonly retryable: boolean,
  ) {
    super(message);
  }
}

export const CONFLICT = "conflict";

/** What a PUT came to: written (with the ETag the pod gave, if any), or refused on a precondition. */
export type WriteResult = { kind: "written"; etag: string | undefined } | { kind: "conflict" };

async function discard(res: Response): Promise<void> {
  try {
    await res.body?.cancel();
  } catch {
    // already consumed or closed
  }
}

async function failure(method: string, url: string, res: Response): Promise<PodError> {
  let body = "";
  try {
    body = (await res.text()).slice(0, 200);
  } catch {
    // no readable body
  }
  const text = `${method} ${url} → ${res.status}${body ? ` ${body}` : ""}`;
  return new PodError(text, res.status, res.status === 429 || res.status >= 500);
}

export class Pod {
  constructor(private readonly request: RequestFn) {}

  private async send(method: string, url: string, init: RequestInit = {}): Promise<Response> {
    try {
      return await this.request(url, { ...init, method, signal: AbortSignal.timeout(TIMEOUT_MS) });
    } catch (err) {
      throw new PodError(`${method} ${url}: ${(err as Error).message}`, undefined, true);
    }
  }

  async etag(url: string): Promise<string | undefined> {
    const res = await this.send("HEAD", url, { headers: { accept: NQUADS } });
    await discard(res);
    return res.ok ? (res.headers.get("etag") ?? undefined) : undefined;
  }

  async read(url: string): Promise<{ body: string; etag?: string } | undefined> {
    const res = await this.send("GET", url, { headers: { accept: NQUADS } });
    if (res.status === 404) {
      await discard(res);
      return undefined;
    }
    if (!res.ok) throw await failure("GET", url, res);
    return { body: await res.text(), etag: res.headers.get("etag") ?? undefined };
  }

  /** Written with the new ETag (asked for by HEAD when the PUT names none), or a conflict when the pod answers 412. */
  async write(
    url: string,
    body: string,
    options: { etag?: string; create?: boolean; overwrite?: boolean; contentType?: string } = {},
  ): Promise<WriteResult> {
    const headers: Record<string, string> = { "content-type": options.contentType ?? NQUADS };
    if (!options.overwrite) {
      if (options.etag !== undefined) headers["if-match"] = options.etag;
      else if (options.create) headers["if-none-match"] = "*";
    }
    const res = await this.send("PUT", url, { headers, body });
    if (res.status === 412) {
      await discard(res);
      return { kind: "conflict" };
    }
    if (!res.ok) throw await failure("PUT", url, res);
    await discard(res);
    return { kind: "written", etag: res.headers.get("etag") ?? (await this.etag(url)) };
  }

  async remove(url: string, etag?: string): Promise<"done" | typeof CONFLICT> {
    const res = await this.send("DELETE", url, { headers: etag !== undefined ? { "if-match": etag } : {} });
    if (res.status === 412) {
      await discard(res);
      return CONFLICT;
    }
    if (!res.ok && res.status !== 404) throw await failure("DELETE", url, res);
    await discard(res);
    return "done";
  }

  async list(containerUrl: string): Promise<string[]> {
    const read = await this.read(containerUrl);
    if (!read) return [];
    const quads = await fromRDF(read.body, { format: NQUADS });
    const out: string[] = [];
    for (const node of quads) {
      if (node["@id"] !== containerUrl) continue;
      for (const v of (node[LDP_CONTAINS] as { "@id"?: string }[] | undefined) ?? []) {
        if (typeof v["@id"] === "string") out.push(new URL(v["@id"], containerUrl).toString());
      }
    }
    return out;
  }

  /** Makes every folder of `path` below `root`. */
  async makePath(root: string, path: string): Promise<void> {
    let folder = root;
    for (const part of path.split("/").filter(Boolean)) {
      folder += `${part}/`;
      const res = await this.send("HEAD", folder);
      await discard(res);
      if (res.ok) continue;
      if (res.status !== 404) throw await failure("HEAD", folder, res);
      const made = await this.send("PUT", folder, { headers: { "content-type": TURTLE }, body: "" });
      if (!made.ok && made.status !== 409) throw await failure("PUT", folder, made);
      await discard(made);
    }
  }

  /** The pod storage root of a WebID, always ending in "/". */
  async storageRoot(webId: string): Promise<string> {
    const found = await findStorageRoot(webId, this.request);
    if (found.ok) return found.root;
    const reason = "status" in found ? found.status : found.error.message;
    throw new Error(`could not read WebID profile ${found.url}: ${reason}`);
  }
}
