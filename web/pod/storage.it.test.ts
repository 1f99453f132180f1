// Storage root, container trees and ACP access against the real Solid server.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { RequestFn } from "../lib";
import { Pod } from "../store";
import { signInForTest } from "../tests/it/signed-in";
import type { LoopbackHost } from "../tests/it/loopback-host";
import { createAccount, type PodAccount } from "../tests/it/solid-server";
import { authFetch } from "./auth";
import { deleteContainerTree, listContainerTree } from "./containerTree";
import { setContainerPublicAppend, setResourcePublic, setTreePublic, treeTargets } from "./solid-acp";
import { podStorageRoot } from "./storageRoot";

// An account of this file's own: its profile is changed below, which would move
// the storage root under other files signed in to the shared one.
let pod: PodAccount;
let loopback: LoopbackHost;

beforeAll(async () => {
  pod = await createAccount(inject("pod").base, `storage-${crypto.randomUUID().slice(0, 8)}`);
  loopback = await signInForTest(pod);
});
afterAll(async () => {
  await loopback.close();
});

async function put(url: string, body = "x", type = "text/plain"): Promise<void> {
  const res = await authFetch(url, { method: "PUT", headers: { "Content-Type": type }, body });
  if (!res.ok) throw new Error(`PUT ${url}: ${res.status}`);
}

async function makeTree(container: string, paths: string[]): Promise<void> {
  for (const path of paths) await put(container + path);
}

const anonymous = (url: string, init: RequestInit = {}) => fetch(url, { ...init, cache: "no-store" });

describe("podStorageRoot", () => {
  const STORAGE = "http://www.w3.org/ns/pim/space#storage";
  const patchProfile = async (op: "INSERT" | "DELETE", storage: string) => {
    const res = await authFetch(pod.webId.replace(/#.*$/, ""), {
      method: "PATCH",
      headers: { "Content-Type": "application/sparql-update" },
      body: `${op} DATA { <${pod.webId}> <${STORAGE}> <${storage}> . }`,
    });
    expect(res.ok).toBe(true);
  };

  // These two read the account's own profile; they run one after the other,
  // and the profile is left as the server generated it.
  it("walks up from the generated profile, which names no storage, to the pod root", async () => {
    const profile = await (await authFetch(pod.webId, { headers: { Accept: "text/turtle" } })).text();
    expect(profile).not.toContain(STORAGE);
    expect(await podStorageRoot(pod.webId, { strict: true })).toBe(pod.pod);
    expect(await new Pod(authFetch).storageRoot(pod.webId)).toBe(pod.pod);
  });

  it("takes the storage the profile names over the pod root", async () => {
    const named = `${pod.pod}named-storage`;
    await patchProfile("INSERT", named);
    try {
      expect(await podStorageRoot(pod.webId, { strict: true })).toBe(`${named}/`);
      expect(await new Pod(authFetch).storageRoot(pod.webId)).toBe(`${named}/`);
    } finally {
      await patchProfile("DELETE", named);
    }
    expect(await podStorageRoot(pod.webId, { strict: true })).toBe(pod.pod);
  });

  it("resolves a relative storage IRI against the profile and adds the final slash", async () => {
    const profile = `${pod.pod}profiles/relative.ttl`;
    await put(profile, "<#me> <http://www.w3.org/ns/pim/space#storage> <../stuff> .\n", "text/turtle");
    expect(await podStorageRoot(`${profile}#me`, { strict: true })).toBe(`${pod.pod}stuff/`);
  });

  it("gives the pod holding a profile without a storage statement", async () => {
    const profile = `${pod.pod}profiles/deep/bare.ttl`;
    await put(profile, "<#me> <http://xmlns.com/foaf/0.1/name> \"Bare\" .\n", "text/turtle");
    expect(await podStorageRoot(`${profile}#me`, { strict: true })).toBe(pod.pod);
  });

  it("fails in strict mode on an unreadable profile and falls back otherwise", async () => {
    const missing = `${pod.pod}profiles/missing.ttl#me`;
    await expect(podStorageRoot(missing, { strict: true })).rejects.toThrow(
      "couldn't read your WebID profile (404)",
    );
    expect(await podStorageRoot(missing)).toBe(`${new URL(pod.base).origin}/`);
  });
});

describe("container trees", () => {
  const paths = ["a.txt", "sub/b.txt", "sub/deeper/c.html", "z.json"];

  it("lists every non-container resource below a container, sorted", async () => {
    const root = `${pod.pod}tree-list/`;
    await makeTree(root, ["z.json", "sub/deeper/c.html", "a.txt", "sub/b.txt"]);
    expect(await listContainerTree(root, authFetch)).toEqual(paths);
    expect(await listContainerTree(`${pod.pod}no-such-container/`, authFetch)).toEqual([]);
  });

  it("deletes a whole tree, children first", async () => {
    const root = `${pod.pod}tree-delete/`;
    await makeTree(root, paths);
    expect(await deleteContainerTree(root, authFetch)).toEqual([]);
    expect((await authFetch(root)).status).toBe(404);
  });

  it("counts no failure for a child that is already gone", async () => {
    const root = `${pod.pod}tree-gone/`;
    await makeTree(root, paths);
    // Someone else deletes sub/b.txt between the listing and our DELETE.
    const racing: RequestFn = async (url, init) => {
      if (init?.method === "DELETE" && url === `${root}sub/b.txt`) await authFetch(url, { method: "DELETE" });
      return authFetch(url, init);
    };
    expect(await deleteContainerTree(root, racing)).toEqual([]);
    expect((await authFetch(root)).status).toBe(404);
  });

  it("goes on after failures and reports each failed URL", async () => {
    const root = `${pod.pod}tree-fail/`;
    await makeTree(root, paths);
    const failing: RequestFn = async (url, init) => {
      if (init?.method === "DELETE" && url === `${root}a.txt`) throw new Error("connection reset");
      return authFetch(url, init);
    };
    const failures = await deleteContainerTree(root, failing);
    // The container still holds a.txt, so the server refuses to delete it.
    expect(failures).toEqual([`${root}a.txt (connection reset)`, `${root} (409)`]);
    expect(await listContainerTree(root, authFetch)).toEqual(["a.txt"]);
  });
});

describe("public access through ACP", () => {
  const paths = ["index.html", "css/site.css", "posts/2026/first.html"];

  it("makes a tree public through the container's ACR, then private again", async () => {
    const root = `${pod.pod}site-public/`;
    await makeTree(root, paths);
    for (const p of paths) expect((await anonymous(root + p)).status).toBe(401);

    expect(await setTreePublic(root, paths, true)).toEqual({ mode: "inherited" });
    for (const p of paths) expect((await anonymous(root + p)).status).toBe(200);
    expect((await anonymous(root)).status).toBe(200);

    expect(await setTreePublic(root, paths, false)).toEqual({ mode: "inherited" });
    for (const p of [...paths, ""]) expect((await anonymous(root + p)).status).toBe(401);
  });

  it("falls back to one ACR per resource, intermediate folders included, when the container's ACR is refused", async () => {
    const root = `${pod.pod}site-per-resource/`;
    await makeTree(root, paths);
    // This server honours member access control; stand in for one that refuses it.
    const refusing: RequestFn = async (url, init) =>
      init?.method === "PUT" && String(init.body).includes("memberAccessControl")
        ? new Response(null, { status: 403, statusText: "Forbidden" })
        : authFetch(url, init);
    const result = await setTreePublic(root, paths, true, refusing);
    // root, css/, posts/, posts/2026/ and the three files
    expect(result).toEqual({ mode: "per-resource", count: 7 });
    for (const p of ["", "css/", "posts/", "posts/2026/", ...paths]) {
      expect((await anonymous(root + p)).status, p).toBe(200);
    }
  });

  it("asks for the rest of the tree only when the container's policy does not reach the files", async () => {
    const reaching = `${pod.pod}site-rest-inherited/`;
    await makeTree(reaching, [...paths, "old/kept.html"]);
    let asked = 0;
    const rest = async () => (asked++, ["old/kept.html"]);
    expect(await setTreePublic(reaching, paths, true, authFetch, rest)).toEqual({ mode: "inherited" });
    expect(asked).toBe(0);
    expect((await anonymous(`${reaching}old/kept.html`)).status).toBe(200);

    // Falling back, the files an earlier publish left are opened as well, each once.
    const refused = `${pod.pod}site-rest-per-resource/`;
    await makeTree(refused, [...paths, "old/kept.html"]);
    const refusing: RequestFn = async (url, init) =>
      init?.method === "PUT" && String(init.body).includes("memberAccessControl")
        ? new Response(null, { status: 403, statusText: "Forbidden" })
        : authFetch(url, init);
    const again = async () => ["old/kept.html", paths[0]];
    // root, css/, posts/, posts/2026/, old/, the three files and old/kept.html
    expect(await setTreePublic(refused, paths, true, refusing, again)).toEqual({ mode: "per-resource", count: 9 });
    expect((await anonymous(`${refused}old/kept.html`)).status).toBe(200);
  });

  it("writes one ACR per resource when the container's ACR was taken but does not reach the files", async () => {
    const root = `${pod.pod}site-no-inherit/`;
    await makeTree(root, paths);
    // Stand in for a server that accepts the member clause and ignores it.
    const ignoring: RequestFn = async (url, init) =>
      init?.method === "PUT" && typeof init.body === "string" && init.body.includes("memberAccessControl")
        ? authFetch(url, { ...init, body: init.body.replace(/ ; <[^>]*memberAccessControl> <#dmControl>/, "") })
        : authFetch(url, init);
    expect(await setTreePublic(root, paths, true, ignoring)).toEqual({ mode: "per-resource", count: 7 });
    for (const p of paths) expect((await anonymous(root + p)).status, p).toBe(200);
  });

  it("reports failed resources with the count and the first failure, keeping the ones done", async () => {
    const root = `${pod.pod}site-half/`;
    await makeTree(root, paths);
    const refusing: RequestFn = async (url, init) =>
      init?.method === "PUT" && url.endsWith(".acr") && !url.includes("/posts/")
        ? new Response(null, { status: 403, statusText: "Forbidden" })
        : authFetch(url, init);
    await expect(setTreePublic(root, paths, true, refusing)).rejects.toThrow(
      `4/7 resources failed (first: ${root})`,
    );
    expect((await anonymous(`${root}posts/2026/first.html`)).status).toBe(200);
    expect((await anonymous(`${root}index.html`)).status).toBe(401);
  });

  // An earlier publish that fell back to one ACR per resource: every file and
  // folder carries its own public-read policy.
  const refusingMembers: RequestFn = async (url, init) =>
    init?.method === "PUT" && String(init.body).includes("memberAccessControl")
      ? new Response(null, { status: 403, statusText: "Forbidden" })
      : authFetch(url, init);

  it("makes a tree private again after a per-resource publish, files no longer named included", async () => {
    const root = `${pod.pod}site-private-after-fallback/`;
    await makeTree(root, [...paths, "old/gone.html"]);
    expect(await setTreePublic(root, [...paths, "old/gone.html"], true, refusingMembers)).toEqual({
      mode: "per-resource",
      count: 9,
    });
    for (const p of ["", ...paths, "old/gone.html"]) expect((await anonymous(root + p)).status, p).toBe(200);

    // The container's own ACR is written private; everything below still had its own.
    expect(await setTreePublic(root, paths, false)).toEqual({ mode: "per-resource", count: 8 });
    for (const p of ["", "css/", "posts/", "posts/2026/", "old/", ...paths, "old/gone.html"]) {
      expect((await anonymous(root + p)).status, p).toBe(401);
    }
    // The owner keeps access.
    expect((await authFetch(`${root}index.html`)).status).toBe(200);
  });

  it("never reports private while a resource stays readable", async () => {
    const root = `${pod.pod}site-private-stuck/`;
    await makeTree(root, paths);
    await setTreePublic(root, paths, true, refusingMembers);
    // Stand in for a server that accepts a policy write and keeps the old policy.
    const ignoring: RequestFn = async (url, init) =>
      init?.method === "PUT" && url === `${root}css/site.css.acr` ? new Response(null, { status: 205 }) : authFetch(url, init);
    await expect(setTreePublic(root, paths, false, ignoring)).rejects.toThrow(
      `public read still granted for ${root}css/site.css`,
    );
    expect((await anonymous(`${root}index.html`)).status).toBe(401);
  });

  it("gives files named with a space or a \">\" their own working public policy", async () => {
    const root = `${pod.pod}site-odd-names/`;
    const odd = ["my file.html", "a>b.html", "sub dir/x {y}.css"];
    for (const url of treeTargets(root, odd).filter((u) => !u.endsWith("/"))) await put(url);
    expect(await setTreePublic(root, odd, true, refusingMembers)).toEqual({ mode: "per-resource", count: 5 });
    for (const p of ["my%20file.html", "a%3Eb.html", "sub%20dir/", "sub%20dir/x%20%7By%7D.css"]) {
      expect((await anonymous(root + p)).status, p).toBe(200);
    }
    expect(await listContainerTree(root, authFetch)).toEqual(["a%3Eb.html", "my%20file.html", "sub%20dir/x%20%7By%7D.css"]);
  });

  it("makes one resource public and private", async () => {
    const url = `${pod.pod}single/photo.png`;
    await put(url, "png", "image/png");
    await setResourcePublic(url, true);
    expect((await anonymous(url)).status).toBe(200);
    await setResourcePublic(url, false);
    expect((await anonymous(url)).status).toBe(401);
  });

  it("opens a container for anonymous appends only, and closes it again", async () => {
    const inbox = `${pod.pod}inbox-it/`;
    await put(`${inbox}.keep`);
    const post = () =>
      anonymous(inbox, { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}' });

    expect((await post()).status).toBe(401);
    await setContainerPublicAppend(inbox, true);
    const posted = await post();
    expect(posted.status).toBe(201);
    expect(posted.headers.get("location")).toMatch(new RegExp(`^${inbox}`));
    expect((await anonymous(inbox)).status).toBe(401);
    expect((await anonymous(posted.headers.get("location")!)).status).toBe(401);

    await setContainerPublicAppend(inbox, false);
    expect((await post()).status).toBe(401);
    // The owner still reads what arrived.
    expect((await authFetch(posted.headers.get("location")!)).status).toBe(200);
  });

  it("closing an inbox that never had an ACR does nothing", async () => {
    const inbox = `${pod.pod}inbox-never/`;
    await put(`${inbox}.keep`);
    await expect(setContainerPublicAppend(inbox, false)).resolves.toBeUndefined();
  });
});
