// Access control in the ACP vocabulary: public read for a resource or a tree,
// private again, and public append for an inbox container.
import { authFetch } from "./auth";
import type { RequestFn } from "./containerTree";

const ACP = "http://www.w3.org/ns/solid/acp#";
const ACL = "http://www.w3.org/ns/auth/acl#";
const TREE_CONCURRENCY = 8;

function linkTargets(header: string | null): { target: string; rels: string[] }[] {
  if (!header) return [];
  const out: { target: string; rels: string[] }[] = [];
  // Entries are "<target>; param=value; ..." separated by commas outside <...>.
  for (const m of header.matchAll(/<([^>]*)>([^<]*)/g)) {
    const rel = /;\s*rel\s*=\s*(?:"([^"]*)"|([^;,\s]+))/i.exec(m[2]);
    const rels = (rel?.[1] ?? rel?.[2] ?? "").split(/\s+/).filter(Boolean);
    out.push({ target: m[1], rels });
  }
  return out;
}

/** The ACR of a resource, resolved against the resource's URL when relative. */
export async function findAcr(url: string, request: RequestFn = authFetch): Promise<string> {
  const res = await request(url, { method: "HEAD" });
  const entry = linkTargets(res.headers.get("link")).find((e) => e.rels.includes("acl"));
  if (!entry) throw new Error(`no acl link advertised for ${url}`);
  return new URL(entry.target, url).toString();
}

export function publicReadAcr(resource: string, container: boolean): string {
  const members = container ? ` ; <${ACP}memberAccessControl> <#dmControl>` : "";
  return (
    `<#dmMatcher> <${ACP}agent> <${ACP}PublicAgent> .\n` +
    `<#dmPolicy> <${ACP}allow> <${ACL}Read> ; <${ACP}anyOf> <#dmMatcher> .\n` +
    `<#dmControl> <${ACP}apply> <#dmPolicy> .\n` +
    `<> <${ACP}resource> <${resource}> ; <${ACP}accessControl> <#dmControl>${members} .\n`
  );
}

export function privateAcr(resource: string): string {
  return `<> <${ACP}resource> <${resource}> .\n`;
}

export function publicAppendStatements(acr: string, container: string, opening: boolean): string[] {
  const lines = [
    `<${acr}#dmAppendMatcher> <${ACP}agent> <${ACP}PublicAgent> .`,
    `<${acr}#dmAppendPolicy> <${ACP}allow> <${ACL}Append> ; <${ACP}anyOf> <${acr}#dmAppendMatcher> .`,
    `<${acr}#dmAppendControl> <${ACP}apply> <${acr}#dmAppendPolicy> .`,
  ];
  if (opening) lines.push(`<${acr}> <${ACP}resource> <${container}> .`);
  lines.push(`<${acr}> <${ACP}accessControl> <${acr}#dmAppendControl> .`);
  return lines;
}

async function putAcr(acr: string, body: string, request: RequestFn): Promise<void> {
  const res = await request(acr, { method: "PUT", headers: { "Content-Type": "text/turtle" }, body });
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
  const current = await request(acr, { headers: { Accept: "text/turtle" } });
  if (current.status === 404) {
    if (!open) return;
    await putAcr(acr, privateAcr(url), request);
  }
  const body = `${open ? "INSERT DATA {" : "DELETE DATA {"}\n${publicAppendStatements(acr, url, open).join("\n")}\n}\n`;
  const res = await request(acr, {
    method: "PATCH",
    headers: { "Content-Type": "application/sparql-update" },
    body,
  });
  if (!res.ok) throw new Error(`ACR PATCH ${res.status} ${res.statusText} for ${acr}`);
}

/** The container, each intermediate folder (first appearance order) and each path. */
export function treeTargets(container: string, paths: string[]): string[] {
  const targets = [container];
  const seen = new Set(targets);
  const add = (url: string) => {
    if (!seen.has(url)) {
      seen.add(url);
      targets.push(url);
    }
  };
  for (const path of paths) {
    for (let i = path.indexOf("/"); i >= 0; i = path.indexOf("/", i + 1)) add(container + path.slice(0, i + 1));
  }
  for (const path of paths) add(container + path);
  return targets;
}

async function readableAnonymously(url: string): Promise<boolean> {
  try {
    const res = await fetch(url, { cache: "no-store", credentials: "omit" });
    return res.ok;
  } catch {
    return false;
  }
}

export type TreeMode = { mode: "inherited" } | { mode: "per-resource"; count: number };

export async function setTreePublic(
  container: string,
  paths: string[],
  isPublic: boolean,
  request: RequestFn = authFetch,
): Promise<TreeMode> {
  const { inherited } = await setContainerPublic(container, isPublic, request);
  if (inherited) {
    if (!isPublic) return { mode: "inherited" };
    const probe = paths.length ? container + paths[paths.length - 1] : container;
    if (await readableAnonymously(probe)) return { mode: "inherited" };
    console.warn("[acp] inherited access did not cover the descendants; writing one ACR per resource");
  }

  const targets = treeTargets(container, paths);
  const failed: string[] = [];
  let next = 0;
  const worker = async () => {
    while (next < targets.length) {
      const target = targets[next++];
      try {
        await setResourcePublic(target, isPublic, request);
      } catch (err) {
        console.warn(`[acp] ${target}:`, err);
        failed.push(target);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(TREE_CONCURRENCY, targets.length) }, worker));
  if (failed.length) {
    const first = targets.find((t) => failed.includes(t));
    throw new Error(`${failed.length}/${targets.length} resources failed (first: ${first})`);
  }
  return { mode: "per-resource", count: targets.length };
}
