// Sign-in against a real Community Solid Server started by the integration
// harness; the test plays the system browser and the host's loopback listener.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { loopbackHost } from "../tests/it/loopback-host";
import { OidcBrowser } from "../../tests/shared/oidc-browser.mjs";
import {
  MOBILE_REDIRECT_URI,
  authFetch,
  cancelSignIn,
  initAuth,
  refreshSession,
  signIn,
  signInPending,
  signOut,
} from "./auth";
import { configureAuthHost } from "./authHost";
import { authState, setAuthState, subscribeAuthState, type AuthState } from "./authState";
import { readSession, resetSessionCache, saveSession } from "./sessionCache";
import { loadSessionRecord, type SessionRecord } from "./sessionStore";

const pod = inject("pod");
let browse: (url: string) => Promise<void> = async () => {};
const loopback = loopbackHost((url) => browse(url));

function until(pred: (s: AuthState) => boolean): Promise<AuthState> {
  return new Promise((resolve) => {
    if (pred(authState())) return resolve(authState());
    const stop = subscribeAuthState(() => {
      if (pred(authState())) {
        stop();
        resolve(authState());
      }
    });
  });
}

async function signInThroughBrowser(): Promise<AuthState> {
  const browser = new OidcBrowser(pod);
  browse = async (url) => void (await browser.authorize(url));
  setAuthState({ session: null, loginError: null });
  await signIn(pod.base);
  return until((s) => s.session !== null || s.loginError !== null);
}

async function stored(): Promise<SessionRecord> {
  const record = await readSession();
  if (!record) throw new Error("no session stored");
  return record;
}

/** Counts requests to the token endpoint while `body` runs; they still go out. */
async function countingTokenRequests<T>(tokenEndpoint: string, body: () => Promise<T>): Promise<[T, number]> {
  const real = globalThis.fetch;
  let count = 0;
  globalThis.fetch = (input, init) => {
    if (String(input instanceof Request ? input.url : input) === tokenEndpoint) count++;
    return real(input, init);
  };
  try {
    return [await body(), count];
  } finally {
    globalThis.fetch = real;
  }
}

beforeAll(() => {
  configureAuthHost(loopback.host);
});

afterAll(async () => {
  await loopback.close();
});

describe("authorization-code sign-in", () => {
  beforeEach(async () => {
    if (signInPending()) await cancelSignIn();
  });

  it("signs in through discovery, registration, PKCE, consent and the loopback redirect", async () => {
    const state = await signInThroughBrowser();
    expect(state.loginError).toBeNull();
    expect(state.session).toEqual({ webId: pod.webId, isLoggedIn: true });
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();

    const auth = new URL(loopback.opened.at(-1)!);
    expect([...auth.searchParams.keys()]).toEqual([
      "response_type",
      "client_id",
      "redirect_uri",
      "scope",
      "code_challenge",
      "code_challenge_method",
      "state",
      "prompt",
    ]);
    expect(auth.searchParams.get("redirect_uri")).toMatch(/^http:\/\/localhost:\d+\/$/);
    expect(auth.searchParams.get("code_challenge")).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(auth.searchParams.get("state")).toMatch(/^[A-Za-z0-9_-]{22}$/);

    // What a fresh window finds in the database.
    const record = await loadSessionRecord();
    expect(record?.session).toMatchObject({
      webId: pod.webId,
      issuer: pod.base,
      clientId: auth.searchParams.get("client_id"),
    });
    expect(record!.session.refreshToken).toBeTruthy();
    expect(record!.session.expiresAt).toBeGreaterThan(Date.now() + 60_000);
    expect(record!.keyPair.privateKey.extractable).toBe(false);
    expect(Object.keys(record!.jwk)).toEqual(["kty", "crv", "x", "y"]);
  });

  it("makes pod requests with DPoP that the server accepts, and refuses anonymous ones", async () => {
    await stored();
    const url = `${pod.pod}auth-it/note.txt`;
    const put = await authFetch(url, { method: "put", headers: { "Content-Type": "text/plain" }, body: "hello" });
    expect(put.status).toBe(201);
    const get = await authFetch(url);
    expect(get.status).toBe(200);
    expect(await get.text()).toBe("hello");
    expect((await fetch(url)).status).toBe(401);
    // A query string stays out of the proof's htu, and the server still agrees.
    expect((await authFetch(`${url}?x=1#frag`)).status).toBe(200);
    expect((await authFetch(url, { method: "DELETE" })).status).toBe(205);
    expect((await authFetch(url)).status).toBe(404);
  });

  it("refreshes with the refresh token and the new access token works", async () => {
    const before = await stored();
    const after = await refreshSession(before);
    expect(after.session.accessToken).not.toBe(before.session.accessToken);
    expect(after.session.refreshToken).toBeTruthy();
    expect((await loadSessionRecord())!.session.accessToken).toBe(after.session.accessToken);
    expect((await authFetch(pod.pod)).status).toBe(200);
  });

  it("shares one refresh among ten concurrent requests with an expiring token", async () => {
    const record = await stored();
    await saveSession({ ...record, session: { ...record.session, expiresAt: Date.now() + 30_000 } });
    const [answers, tokenRequests] = await countingTokenRequests(record.session.tokenEndpoint, () =>
      Promise.all(Array.from({ length: 10 }, () => authFetch(pod.pod))),
    );
    expect(answers.map((r) => r.status)).toEqual(Array(10).fill(200));
    expect(tokenRequests).toBe(1);
    expect((await stored()).session.expiresAt).toBeGreaterThan(Date.now() + 60_000);
  });

  it("refreshes an expiring stored session at start-up before showing it signed in", async () => {
    const record = await stored();
    await saveSession({ ...record, session: { ...record.session, expiresAt: Date.now() + 30_000 } });
    resetSessionCache();
    setAuthState({ session: null, authResolved: false });
    await initAuth();
    expect(authState()).toMatchObject({ session: { webId: pod.webId, isLoggedIn: true }, authResolved: true });
    expect((await stored()).session.accessToken).not.toBe(record.session.accessToken);
  });

  it("starts signed out with an empty store when the start-up refresh fails", async () => {
    const record = await stored();
    await saveSession({
      ...record,
      session: { ...record.session, refreshToken: "not-a-token", expiresAt: Date.now() + 30_000 },
    });
    resetSessionCache();
    setAuthState({ session: null, authResolved: false });
    await initAuth();
    expect(authState()).toMatchObject({ session: null, authResolved: true });
    expect(await loadSessionRecord()).toBeNull();
    await expect(authFetch(pod.pod)).rejects.toThrow("not authenticated");
  });

  it("signs out when refreshed tokens cannot be stored", async () => {
    await signInThroughBrowser();
    const record = await stored();
    // A member the database cannot clone makes the save of the refreshed record fail.
    const unstorable = { ...record, unclonable: () => {} } as SessionRecord;
    await expect(refreshSession(unstorable)).rejects.toMatchObject({ name: "DataCloneError" });
    expect(authState().session).toBeNull();
    expect(await loadSessionRecord()).toBeNull();
  });

  it("sets \"state mismatch\" for a redirect with another state and ends the sign-in", async () => {
    browse = async (url) => {
      const redirectUri = new URL(url).searchParams.get("redirect_uri")!;
      await fetch(`${redirectUri}?code=abc&state=someone-elses`);
    };
    setAuthState({ loginError: null });
    await signIn(pod.base);
    const state = await until((s) => s.loginError !== null);
    expect(state.loginError).toBe("state mismatch");
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();
  });

  it("refuses a second sign-in while one waits, until it is cancelled", async () => {
    browse = async () => {}; // the user never finishes in the browser
    await signIn(pod.base);
    expect(JSON.parse(sessionStorage.getItem("solid_auth_pending")!)).toMatchObject({ issuer: pod.base });
    await expect(signIn(pod.base)).rejects.toThrow("login already in progress");
    const port = Number(new URL(new URL(loopback.opened.at(-1)!).searchParams.get("redirect_uri")!).port);
    await cancelSignIn();
    expect(loopback.cancelled).toContain(port);
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();
    // And a new sign-in may start.
    const state = await signInThroughBrowser();
    expect(state.session?.webId).toBe(pod.webId);
  });

  it("sets \"Callback URL was malformed\" when the listener reports an unreadable redirect", async () => {
    browse = async () => {};
    setAuthState({ loginError: null });
    await signIn(pod.base);
    loopback.reportInvalid("http://127.0.0.1:1/%%bad");
    expect(authState().loginError).toBe("Callback URL was malformed");
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();
  });

  it("signs in on a mobile host through the custom-scheme deep link", async () => {
    let deliver: (urls: string[]) => void = () => {};
    configureAuthHost({
      platformKind: async () => "mobile",
      onDeepLink: async (handler) => {
        deliver = handler;
        return () => (deliver = () => {});
      },
    });
    try {
      const browser = new OidcBrowser(pod);
      let reached: Promise<string> = Promise.resolve("");
      browse = async (url) => {
        reached = browser.authorize(url);
      };
      setAuthState({ session: null, loginError: null });
      await signIn(pod.base);
      expect(new URL(loopback.opened.at(-1)!).searchParams.get("redirect_uri")).toBe(MOBILE_REDIRECT_URI);
      const callback = await reached;
      expect(callback.startsWith(`${MOBILE_REDIRECT_URI}?`)).toBe(true);
      // Other links in the same batch are not the callback.
      deliver(["kelvane://install?builder=x", callback]);
      const state = await until((s) => s.session !== null || s.loginError !== null);
      expect(state.loginError).toBeNull();
      expect(state.session?.webId).toBe(pod.webId);
    } finally {
      configureAuthHost(loopback.host);
    }
  });

  it("fails discovery on an issuer that has none, leaving nothing pending", async () => {
    const issuer = `${pod.base}nowhere`;
    const status = (await fetch(`${issuer}/.well-known/openid-configuration`)).status;
    expect(status).toBeGreaterThanOrEqual(400);
    await expect(signIn(issuer)).rejects.toThrow(`discovery failed: ${status}`);
    expect(signInPending()).toBe(false);
  });

  it("signs out: the store is empty and pod requests are refused locally", async () => {
    await stored();
    await signOut();
    expect(authState().session).toBeNull();
    expect(await loadSessionRecord()).toBeNull();
    await expect(authFetch(pod.pod)).rejects.toThrow("not authenticated");
  });
});
