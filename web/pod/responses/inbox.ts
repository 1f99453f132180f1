// Reading an inbox's responses, with conditional requests against the cache,
// and changing or deleting one of them in the pod.
import { discard, type RequestFn } from "../../lib";
import type { CachedEnquiry, EnquiryCache } from "./cache";
import { N3, N3_PATCH, n3Patch, type Statement } from "./n3Patch";
import { earliestReceivedAt, enquiryRecord, findResponseNode, idsOf, readText, subjectOf, type EnquiryRecord, type ResponseNode } from "./records";

const CONTAINS = ["http://www.w3.org/ns/ldp#contains", "ldp:contains"];
const TURTLE_CONTAINS = /(?:ldp:contains|<http:\/\/www\.w3\.org\/ns\/ldp#contains>)/g;
// The object list after the predicate: IRIs separated by commas, up to the first other token.
const OBJECT_LIST = /^\s*<([^<>\s]*)>\s*(,?)/;

export interface InboxRead {
  enquiries: EnquiryRecord[];
  error?: string;
}

export type EnquiryChange = { ok: true; noop?: true } | { ok: false; status: number };

function objectsAfter(text: string): string[] {
  const out: string[] = [];
  let rest = text;
  for (;;) {
    const m = OBJECT_LIST.exec(rest);
    if (!m) return out;
    out.push(m[1]);
    if (!m[2]) return out;
    rest = rest.slice(m[0].length);
  }
}

/** The container's members, resolved against it; sub-containers and other places left out. */
export function inboxMembers(container: string, body: string): string[] {
  let found: string[];
  try {
    const json: unknown = JSON.parse(body);
    const nodes = Array.isArray(json) ? json : [json];
    found = nodes.flatMap((node) =>
      node && typeof node === "object" ? CONTAINS.flatMap((key) => idsOf((node as Record<string, unknown>)[key])) : [],
    );
  } catch {
    found = [...body.matchAll(TURTLE_CONTAINS)].flatMap((m) => objectsAfter(body.slice(m.index + m[0].length)));
  }
  const members: string[] = [];
  for (const ref of found) {
    let url: string;
    try {
      url = new URL(ref, container).toString();
    } catch {
      continue;
    }
    // Only the container's own members: the owner's credentials never go to another place.
    if (url.startsWith(container) && !url.endsWith("/") && !members.includes(url)) members.push(url);
  }
  return members;
}

/** Sends an N3 Patch, once more as text/n3 when the pod does not take the first type. */
async function sendPatch(url: string, body: string, request: RequestFn): Promise<Response> {
  const send = (type: string) => request(url, { method: "PATCH", headers: { "Content-Type": type }, body });
  const res = await send(N3_PATCH);
  if (res.status !== 415) return res;
  await discard(res);
  return send(N3);
}

function parseNode(text: string, url: string): ResponseNode | undefined {
  try {
    return findResponseNode(JSON.parse(text), url);
  } catch {
    return undefined;
  }
}

function validTime(text: string | null): string | undefined {
  if (!text) return undefined;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? undefined : new Date(ms).toISOString();
}

/** One member read (or confirmed unchanged); none when it is skipped. */
async function readMember(url: string, request: RequestFn, cache: EnquiryCache | undefined): Promise<CachedEnquiry | undefined> {
  const cached = await cache?.get(url);
  let res: Response;
  try {
    res = await request(url, cached?.etag ? { headers: { "If-None-Match": cached.etag } } : {});
  } catch {
    return undefined;
  }
  if (res.status === 304) {
    await discard(res);
    return cached;
  }
  if (!res.ok) {
    await discard(res);
    return undefined;
  }
  const etag = res.headers.get("etag") ?? undefined;
  const lastModified = res.headers.get("last-modified");
  const node = parseNode(await res.text().catch(() => ""), url);
  if (!node) return { url, etag, body: null };
  let receivedAt = earliestReceivedAt(node);
  if (!receivedAt) {
    receivedAt = validTime(lastModified) ?? new Date().toISOString();
    // Kept in the pod, so every device shows the same time; failing that, the next read tries again.
    const patch = n3Patch(subjectOf(url, node), [], [{ field: "receivedAt", value: receivedAt }]);
    await sendPatch(url, patch, request)
      .then(discard)
      .catch(() => undefined);
  }
  return { url, etag, body: node, receivedAt, status: readText(node.status), note: readText(node.note) };
}

export async function readInbox(container: string, request: RequestFn, cache?: EnquiryCache): Promise<InboxRead> {
  let res: Response;
  try {
    res = await request(container, { headers: { Accept: "application/ld+json, text/turtle;q=0.8" } });
  } catch {
    return { enquiries: [], error: "network" };
  }
  if (!res.ok) {
    await discard(res);
    return { enquiries: [], error: `container ${res.status}` };
  }
  const members = inboxMembers(container, await res.text());
  const read = await Promise.all(members.map((url) => readMember(url, request, cache)));
  const gathered = read.filter((r): r is CachedEnquiry => r !== undefined);
  await cache?.replaceAll(gathered);
  const enquiries = gathered
    .filter((r): r is CachedEnquiry & { body: ResponseNode } => r.body !== null)
    .map((r) => enquiryRecord(r.url, r.body, r.receivedAt ?? "", r.status, r.note));
  enquiries.sort((a, b) => (a.receivedAt < b.receivedAt ? 1 : a.receivedAt > b.receivedAt ? -1 : 0));
  return { enquiries };
}

function statements(status: string | undefined, note: string | undefined): Statement[] {
  const out: Statement[] = [];
  if (status !== undefined) out.push({ field: "status", value: status });
  if (note !== undefined) out.push({ field: "note", value: note });
  return out;
}

/** `status` and `note` as they should stand afterwards; undefined removes one. */
export async function updateEnquiry(
  url: string,
  status: string | undefined,
  note: string | undefined,
  request: RequestFn,
  cache?: EnquiryCache,
): Promise<EnquiryChange> {
  const cached = await cache?.get(url);
  let body = cached?.body ?? null;
  let old = { status: cached?.status, note: cached?.note };
  if ([old.status, old.note, status, note].every((v) => v === undefined)) return { ok: true, noop: true };
  for (let attempt = 1; attempt <= 2; attempt++) {
    let etag = cached?.etag;
    if (!body) {
      let res: Response;
      try {
        res = await request(url);
      } catch {
        return { ok: false, status: 0 };
      }
      const node = res.ok ? parseNode(await res.text().catch(() => ""), url) : undefined;
      if (!res.ok) await discard(res);
      if (!node) return { ok: false, status: res.status };
      body = node;
      etag = res.headers.get("etag") ?? undefined;
      old = { status: readText(node.status), note: readText(node.note) };
    }
    let res: Response;
    try {
      res = await sendPatch(url, n3Patch(subjectOf(url, body), statements(old.status, old.note), statements(status, note)), request);
    } catch {
      return { ok: false, status: 0 };
    }
    await discard(res);
    if (res.ok) {
      const receivedAt = cached?.receivedAt ?? earliestReceivedAt(body);
      await cache?.put({ url, etag, body, receivedAt, status, note });
      return { ok: true };
    }
    // The pod held other values than ours (another device changed them): read them and try once more.
    if (res.status === 409 && attempt === 1) {
      body = null;
      continue;
    }
    return { ok: false, status: res.status };
  }
  return { ok: false, status: 409 };
}

export async function deleteEnquiry(url: string, request: RequestFn, cache?: EnquiryCache): Promise<EnquiryChange> {
  let res: Response;
  try {
    res = await request(url, { method: "DELETE" });
  } catch {
    return { ok: false, status: 0 };
  }
  await discard(res);
  if (!res.ok && res.status !== 404) return { ok: false, status: res.status };
  await cache?.delete(url);
  return { ok: true };
}
