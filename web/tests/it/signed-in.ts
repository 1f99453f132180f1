// A real sign-in for integration tests that need a session but test other things.
import { signIn } from "../../pod/auth";
import { configureAuthHost } from "../../pod/authHost";
import { authState, subscribeAuthState } from "../../pod/authState";
import { loopbackHost, type LoopbackHost } from "./loopback-host";
import { OidcBrowser } from "./oidc-browser";
import type { PodAccount } from "./solid-server";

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
