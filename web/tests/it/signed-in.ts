// A real sign-in for integration tests that need a session but test other things.
// The session modules alone, without the screens the pod's index brings, so
// that benchmarks bundled for Node can sign in too.
import { authFetch, signIn } from "../../pod/auth";
import { configureAuthHost } from "../../pod/authHost";
import { authState, subscribeAuthState } from "../../pod/authState";
import { loopbackHost, type LoopbackHost } from "./loopback-host";
import { OidcBrowser } from "../../../tests/shared/oidc-browser.mjs";
import type { PodAccount } from "./solid-server";

// Integration tests of other folders send their requests as the signed-in user through this.
export { authFetch };

export async function signInForTest(pod: PodAccount): Promise<LoopbackHost> {
  const browser = new OidcBrowser(pod);
  const loopback = loopbackHost(async (url) => void (await browser.authorize(url)));
  configureAuthHost(loopback.host);
  const done = new Promise<void>((resolve, reject) => {
    const stop = subscribeAuthState(() => {
      const { session, loginError } = authState();
      if (session || loginError) {
        stop();
        if (session) resolve();
        else reject(new Error(loginError!));
      }
    });
  });
  await signIn(pod.base);
  await done;
  return loopback;
}

// A WebID profile of the test's own that names the pod as its storage; the
// account's generated profile has no such statement and is left as it is.
export async function storageProfile(pod: PodAccount, name: string): Promise<string> {
  const profile = `${pod.pod}profiles/${name}-${crypto.randomUUID().slice(0, 8)}.ttl`;
  const res = await authFetch(profile, {
    method: "PUT",
    headers: { "Content-Type": "text/turtle" },
    body: `<#me> <http://www.w3.org/ns/pim/space#storage> <${pod.pod}> .\n`,
  });
  if (!res.ok) throw new Error(`profile: ${res.status}`);
  return `${profile}#me`;
}
