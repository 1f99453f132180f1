// Access control in the ACP vocabulary: public read for a resource or a tree,
// private again, and public append for an inbox container.
import { encodePath, iriRef, linkEntries, SPARQL_UPDATE, TURTLE, type RequestFn } from "../lib";
import { authFetch } from "./auth";
import { listContainerTree } from "./containerTree";

const ACP = "http://www.w3.org/ns/solid/acp#";
const ACL = "http://www.w3.org/ns/auth/acl#";
const TREE_CONCURRENCY = 8;

/** The ACR of a resource, resolved against the resource's URL when relative. */
export async function findAcr(url: string, request: RequestFn = authFetch): Promise<string> {
  const res = await request(url, { method: "HEAD" });
  const entry = linkEntries(res.headers.get("link")).find((e) => e.rels.includes("acl"));
  if (!entry) throw new Error(`no acl link advertised for ${url}`);
  return new URL(entry.target, url).toString();
}

export function publicReadAcr(resource: string, container: boolean): string {
  const members = container ? ` ; <${ACP}memberAccessControl> <#dmControl>` : "";
  return (
    `<#dmMatcher> <${ACP}agent> <${ACP}PublicAgent> .\n` +
    `<#dmPolicy> <${ACP}allow> <${ACL}Read> ; <${ACP}anyOf> <#dmMatcher> .\n` +
    `<#dmControl> <${ACP}apply> <#dmPolicy> .\n` +
    `<> <${ACP}resource> ${iriRef(resource)} ; <${ACP}accessControl> <#dmControl>${members} .\n`
  );
}

export function privateAcr(resource: string): string {
  return `<> <${ACP}resource> ${iriRef(resource)} .\n`;
}

export function publicAppendStatements(acr: string, container: string, opening: boolean): string[] {
  const [self, matcher, policy, control] = ["", "#dmAppendMatcher", "#dmAppendPolicy", "#dmAppendControl"].map((f) =>
    iriRef(acr + f),
  );
  const lines = [
    `${matcher} <${ACP}agent> <${ACP}PublicAgent> .`,
    `${policy} <${ACP}allow> <${ACL}Append> ; <${ACP}anyOf> ${matcher} .`,
    `${control} <${ACP}apply> ${policy} .`,
  ];
  if (opening) lines.push(`${self} <${ACP}resource> ${iriRef(container)} .`);
  lines.push(`${self} <${ACP}accessControl> ${control} .`);
  return lines;
}

async function putAcr(acr: string, body: string, request: RequestFn): Promise<void> {
  const res = await request(acr, { method: "PUT", headers: { "Content-Type": TURTLE }, body });
  if (!res.ok) throw new Error(`ACR PUT ${res.status} ${res.statusText} for ${acr}`);
}

export async function setResourcePublic(url: string, isPublic: boolean, request: RequestFn = authFetch): Promise<void> {
  const acr = await findAcr(url, request);
  await putAcr(acr, isPublic ? publicReadAcr(url, false) : privateAcr(url), request);
}

export async function setContainerPublic(
  url: string,
  isPublic: boolean,
  request: RequestFn = authFetch,
): Promise<{ inherited: boolean }> {
  try {
    const acr = await findAcr(url, request);
    await putAcr(acr, isPublic ? publicReadAcr(url, true) : privateAcr(url), request);
    return { inherited: true };
  } catch (err) {
    console.warn("[acp] container access not written", err);
    return { inherited: false };
  }
}

export async function setContainerPublicAppend(url: string, open: boolean, request: RequestFn = authFetch): Promise<void> {
  const acr = await findAcr(url, request);
  const current = await request(acr, { headers: { Accept: TURTLE } });
  if (current.status === 404) {
    if (!open) return;
    await putAcr(acr, privateAcr(url), request);
  }
  const body = `${open ? "INSERT DATA {" : "DELETE DATA {"}\n${publicAppendStatements(acr, url, open).join("\n")}\n}\n`;
  const res = await request(acr, {
    method: "PATCH",
    headers: { "Content-Type": SPARQL_UPDATE },
    body,
  });
  if (!res.ok) throw new Error(`ACR PATCH ${res.status} ${res.statusText} for ${acr}`);
}

/** The container, then each folder of the URL paths below it (first appearance order), then each path. */
function urlsBelow(container: string, urlPaths: string[]): string[] {
  const targets = [container];
  const seen = new Set(targets);
  const add = (url: string) => {
    if (!seen.has(url)) {
      seen.add(url);
      targets.push(url);
    }
  };
  for (const path of urlPaths) {
    for (let i = path.indexOf("/"); i >= 0; i = path.indexOf("/", i + 1)) add(container + path.slice(0, i + 1));
  }
  for (const path of urlPaths) add(container + path);
  return targets;
}

/** The targets of a tree of build-output paths: each path percent-encoded below the container. */
export function treeTargets(container: string, paths: string[]): string[] {
  return urlsBelow(container, paths.map(encodePath));
}

/** Runs `task` on every item, at most eight at once; the items it failed for, in their order. */
async function eachLimited(items: string[], task: (item: string) => Promise<void>): Promise<string[]> {
  const failed = new Set<string>();
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++];
      try {
        await task(item);
      } catch (err) {
        console.warn(`[acp] ${item}:`, err);
        failed.add(item);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(TREE_CONCURRENCY, items.length) }, worker));
  return items.filter((item) => failed.has(item));
}

/** What a request without credentials or cache answers: what anybody reads there. */
export async function anonymousStatus(url: string): Promise<number> {
  const res = await fetch(url, { cache: "no-store", credentials: "omit" });
  await res.body?.cancel();
  return res.status;
}

async function readableAnonymously(url: string): Promise<boolean> {
  try {
    const status = await anonymousStatus(url);
    return status >= 200 && status < 300;
  } catch {
    return false;
  }
}

/** The URLs that anyone can still read, in order; a check that cannot be made fails. */
async function stillReadable(urls: string[]): Promise<string[]> {
  const readable = new Set<string>();
  const unchecked = await eachLimited(urls, async (url) => {
    const res = await fetch(url, { method: "HEAD", cache: "no-store", credentials: "omit" });
    if (res.ok) readable.add(url);
  });
  if (unchecked.length) throw new Error(`couldn't check public access for ${unchecked[0]}`);
  return urls.filter((url) => readable.has(url));
}

async function setEach(targets: string[], isPublic: boolean, request: RequestFn): Promise<void> {
  const failed = await eachLimited(targets, (target) => setResourcePublic(target, isPublic, request));
  if (failed.length) throw new Error(`${failed.length}/${targets.length} resources failed (first: ${failed[0]})`);
}

export type TreeMode = { mode: "inherited" } | { mode: "per-resource"; count: number };

/**
 * Private again: the container's own policy, then any resource that an earlier
 * per-resource publish left readable (named in `paths` or found in the pod).
 * Nothing is reported private while anyone can still read part of the tree.
 */
async function setTreePrivate(container: string, paths: string[], request: RequestFn): Promise<TreeMode> {
  const { inherited } = await setContainerPublic(container, false, request);
  const found = await listContainerTree(container, request);
  const targets = [...new Set([...treeTargets(container, paths), ...urlsBelow(container, found)])];
  let closing = targets;
  if (inherited) {
    closing = await stillReadable(targets);
    if (!closing.length) return { mode: "inherited" };
    console.warn("[acp] resources keep their own public access; making each private");
  }
  await setEach(closing, false, request);
  const open = await stillReadable(closing);
  if (open.length) throw new Error(`public read still granted for ${open[0]}`);
  return { mode: "per-resource", count: closing.length };
}

/**
 * `rest`, when given, names the tree's other paths when making it public:
 * they are asked for only when the container's own policy does not reach the
 * descendants.
 */
export async function setTreePublic(
  container: string,
  paths: string[],
  isPublic: boolean,
  request: RequestFn = authFetch,
  rest?: () => Promise<string[]>,
): Promise<TreeMode> {
  if (!isPublic) return setTreePrivate(container, paths, request);
  let targets = treeTargets(container, paths);
  const { inherited } = await setContainerPublic(container, true, request);
  if (inherited) {
    const probe = targets[targets.length - 1];
    if (await readableAnonymously(probe)) return { mode: "inherited" };
    console.warn("[acp] inherited access did not cover the descendants; writing one ACR per resource");
  }
  if (rest) targets = treeTargets(container, [...new Set([...paths, ...(await rest())])]);
  await setEach(targets, true, request);
  return { mode: "per-resource", count: targets.length };
}
