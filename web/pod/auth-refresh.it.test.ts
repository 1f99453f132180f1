// Refreshes that overlap one another or a sign-out, against a loopback
// provider that rotates refresh tokens and revokes the grant on reuse.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { rotatingProvider, type RotatingProvider } from "../tests/it/rotating-provider";
import { authFetch, initAuth, signOut } from "./auth";
import { authState, setAuthState } from "./authState";
import { generateKeyPair } from "./dpop";
import { readSession, resetSessionCache, saveSession } from "./sessionCache";
import { loadSessionRecord, storeSessionRecord, type SessionRecord } from "./sessionStore";

let provider: RotatingProvider;

beforeAll(async () => {
  provider = await rotatingProvider();
});
afterAll(async () => {
  await provider.close();
});
beforeEach(() => {
  provider.tokenRequests.length = 0;
  setAuthState({ session: null, loginError: null, authResolved: false });
});

const webId = "https://pod.example/alice/profile/card#me";

/** Stores a session of a new grant that expires in 30 s, as a window that signed in earlier left it. */
async function storeExpiring(): Promise<SessionRecord> {
  const { refreshToken, accessToken } = provider.issue();
  const record: SessionRecord = {
    ...(await generateKeyPair()),
    session: {
      webId,
      accessToken,
      refreshToken,
      issuer: "http://127.0.0.1/",
      tokenEndpoint: provider.tokenEndpoint,
      clientId: "client-1",
      expiresAt: Date.now() + 30_000,
    },
  };
  await saveSession(record);
  return record;
}

const outcome = (p: Promise<Response>) =>
  p.then(
    (res) => `status ${res.status}`,
    (err: Error) => err.message,
  );

describe("refresh of an expiring session", () => {
  it("initAuth while a refresh is running joins it instead of starting a second one", async () => {
    const before = await storeExpiring();
    provider.gate(2, 300); // a second refresh, if any, arrives before the first is answered
    const fetching = outcome(authFetch(provider.resource));
    await provider.received(1);
    await initAuth();

    expect(await fetching).toBe("status 200");
    expect(provider.tokenRequests).toHaveLength(1);
    expect(provider.revoked()).toBe(0);
    expect(authState()).toMatchObject({ session: { webId, isLoggedIn: true }, authResolved: true });
    const stored = await loadSessionRecord();
    expect(stored?.session.refreshToken).toBe(provider.currentRefreshToken(before.session.refreshToken!));
    expect(stored!.session.expiresAt).toBeGreaterThan(Date.now() + 60_000);
  });

  it("takes the session another window already refreshed instead of spending the old refresh token", async () => {
    const before = await storeExpiring();
    expect((await readSession())?.session.accessToken).toBe(before.session.accessToken);
    // Another window refreshed; its broadcast has not reached this window's cache yet.
    const res = await fetch(provider.tokenEndpoint, {
      method: "POST",
      body: new URLSearchParams({ grant_type: "refresh_token", refresh_token: before.session.refreshToken! }),
    });
    const tokens = (await res.json()) as { access_token: string; refresh_token: string };
    await storeSessionRecord({
      ...before,
      session: {
        ...before.session,
        accessToken: tokens.access_token,
        refreshToken: tokens.refresh_token,
        expiresAt: Date.now() + 600_000,
      },
    });
    provider.tokenRequests.length = 0;

    expect(await outcome(authFetch(provider.resource))).toBe("status 200");
    expect(provider.tokenRequests).toHaveLength(0);
    expect(provider.revoked()).toBe(0);
    expect((await loadSessionRecord())?.session.refreshToken).toBe(tokens.refresh_token);
  });

  it.each<[string, () => Promise<void>]>([
    ["in this window", signOut],
    [
      "in another window",
      async () => {
        vi.resetModules();
        const other = await import("./sessionCache");
        await other.clearSession();
      },
    ],
  ])("a refresh answered after signing out %s stores nothing, and the next start is signed out", async (_where, out) => {
    await storeExpiring();
    const release = provider.hold();
    const fetching = outcome(authFetch(provider.resource));
    await provider.received(1);
    await out();
    release();

    const result = await fetching;
    expect(await loadSessionRecord()).toBeNull();
    expect(result).toBe("not authenticated");
    await vi.waitFor(async () => expect(await readSession()).toBeNull());

    resetSessionCache();
    await initAuth();
    expect(authState()).toMatchObject({ session: null, authResolved: true });
    expect(await loadSessionRecord()).toBeNull();
    expect(provider.tokenRequests).toHaveLength(1);
  });
});
