// Solid-OIDC sign-in: authorization code with PKCE, dynamic registration,
// DPoP-bound tokens, the loopback (desktop) or custom-scheme (mobile) redirect.
import { base64urlDecodeText, randomBase64url, sha256Base64url } from "./base64url";
import { authHost } from "./authHost";
import { setAuthState } from "./authState";
import { dpopProof, generateKeyPair, type PublicJwk } from "./dpop";
import {
  adoptStoredSession,
  clearSession,
  listenToOtherWindows,
  readSession,
  saveRefreshedSession,
  saveSession,
  sessionGeneration,
} from "./sessionCache";
import { loadSessionRecord, type SessionRecord } from "./sessionStore";

const PENDING_KEY = "solid_auth_pending";
const SCOPE = "openid offline_access webid";
export const MOBILE_REDIRECT_URI = "com.kelvane.app:/oauth/callback";
/** Shown when the host's loopback listener stopped waiting for the redirect. */
export const SIGN_IN_TIMED_OUT = "The sign-in took too long; try again.";
const EXPIRY_MARGIN_MS = 60_000;
// Held by the one window that is refreshing; providers rotate refresh tokens
// and may revoke the grant when a spent one is presented again.
const REFRESH_LOCK = "driftmark-auth-refresh";

interface PendingStored {
  issuer: string;
  tokenEndpoint: string;
  clientId: string;
  codeVerifier: string;
  redirectUri: string;
  state: string;
}

interface PendingMemory {
  keyPair?: CryptoKeyPair;
  jwk?: PublicJwk;
  port?: number;
  unlisten: (() => void)[];
  discoveredIssuer?: string;
}

let inProgress = false;
let pending: PendingMemory | null = null;
let sharedRefresh: Promise<SessionRecord> | null = null;

function messageOf(err: unknown): string {
  return err instanceof Error && err.message ? err.message : "Login failed";
}

function endPending(): void {
  for (const stop of pending?.unlisten ?? []) {
    try {
      stop();
    } catch (err) {
      console.warn("[auth] stop listening failed", err);
    }
  }
  pending = null;
  sessionStorage.removeItem(PENDING_KEY);
  inProgress = false;
}

/** Whether a sign-in waits for its redirect. */
export function signInPending(): boolean {
  return inProgress;
}

export async function signIn(issuerUrl: string): Promise<void> {
  if (inProgress) throw new Error("login already in progress");
  inProgress = true;
  const mine: PendingMemory = { unlisten: [] };
  pending = mine;
  const host = authHost();
  try {
    let redirectUri: string;
    if ((await host.platformKind()) === "desktop") {
      mine.port = await host.oauthStart();
      redirectUri = `http://localhost:${mine.port}/`;
      mine.unlisten.push(await host.onOAuthUrl((url) => void completeSignIn(url)));
      mine.unlisten.push(
        await host.onOAuthInvalidUrl((url) => {
          console.error("[auth] callback URL was malformed:", url);
          setAuthState({ loginError: "Callback URL was malformed" });
          endPending();
        }),
      );
      mine.unlisten.push(
        await host.onOAuthTimeout((port) => {
          // A listener left open by an earlier, failed sign-in may close now too.
          if (pending !== mine || port !== mine.port) return;
          console.error("[auth] the browser did not return before the sign-in listener closed");
          setAuthState({ loginError: SIGN_IN_TIMED_OUT });
          endPending();
        }),
      );
    } else {
      redirectUri = MOBILE_REDIRECT_URI;
      const wanted = new URL(MOBILE_REDIRECT_URI);
      mine.unlisten.push(
        await host.onDeepLink((urls) => {
          const hit = urls.find((u) => {
            try {
              const url = new URL(u);
              return url.protocol === wanted.protocol && url.pathname === wanted.pathname;
            } catch {
              return false;
            }
          });
          if (hit) void completeSignIn(hit);
        }),
      );
    }

    const { keyPair, jwk } = await generateKeyPair();
    mine.keyPair = keyPair;
    mine.jwk = jwk;

    const issuer = issuerUrl.replace(/\/+$/, "");
    const discoveryRes = await fetch(`${issuer}/.well-known/openid-configuration`);
    if (!discoveryRes.ok) throw new Error(`discovery failed: ${discoveryRes.status}`);
    const discovery = (await discoveryRes.json()) as {
      issuer: string;
      registration_endpoint: string;
      authorization_endpoint: string;
      token_endpoint: string;
    };
    mine.discoveredIssuer = discovery.issuer;

    const regRes = await fetch(discovery.registration_endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        redirect_uris: [redirectUri],
        grant_types: ["authorization_code", "refresh_token"],
        response_types: ["code"],
        token_endpoint_auth_method: "none",
        scope: SCOPE,
        application_type: "native",
      }),
    });
    if (!regRes.ok) throw new Error(`registration failed: ${regRes.status} ${await regRes.text()}`);
    const { client_id: clientId } = (await regRes.json()) as { client_id: string };

    const codeVerifier = randomBase64url(32);
    const codeChallenge = await sha256Base64url(codeVerifier);
    const state = randomBase64url(16);
    const stored: PendingStored = {
      issuer: issuerUrl,
      tokenEndpoint: discovery.token_endpoint,
      clientId,
      codeVerifier,
      redirectUri,
      state,
    };
    sessionStorage.setItem(PENDING_KEY, JSON.stringify(stored));

    const auth = new URL(discovery.authorization_endpoint);
    auth.searchParams.append("response_type", "code");
    auth.searchParams.append("client_id", clientId);
    auth.searchParams.append("redirect_uri", redirectUri);
    auth.searchParams.append("scope", SCOPE);
    auth.searchParams.append("code_challenge", codeChallenge);
    auth.searchParams.append("code_challenge_method", "S256");
    auth.searchParams.append("state", state);
    // Without it the provider ignores offline_access and issues no refresh token.
    auth.searchParams.append("prompt", "consent");
    await host.openUrl(auth.toString());
  } catch (err) {
    if (pending === mine) endPending();
    throw err;
  }
}

async function tokenRequest(
  tokenEndpoint: string,
  keyPair: CryptoKeyPair,
  jwk: PublicJwk,
  form: [string, string][],
): Promise<{ access_token: string; refresh_token?: string; id_token?: string; expires_in: number }> {
  const res = await fetch(tokenEndpoint, {
    method: "POST",
    headers: {
      "Content-Type": "application/x-www-form-urlencoded",
      DPoP: await dpopProof(keyPair, jwk, "POST", tokenEndpoint),
    },
    body: new URLSearchParams(form).toString(),
  });
  if (!res.ok) throw new Error(`token endpoint ${res.status}: ${await res.text()}`);
  return res.json();
}

function readIdToken(idToken: string | undefined): Record<string, unknown> {
  const part = idToken?.split(".")[1];
  if (!part) throw new Error("id_token missing");
  return JSON.parse(base64urlDecodeText(part)) as Record<string, unknown>;
}

export async function completeSignIn(redirectUrl: string): Promise<void> {
  try {
    setAuthState({ loginError: null });
    const url = new URL(redirectUrl);
    const code = url.searchParams.get("code");
    const state = url.searchParams.get("state");
    const text = sessionStorage.getItem(PENDING_KEY);
    const stored = text ? (JSON.parse(text) as PendingStored) : null;
    // The key pair lives only in memory: a redirect after a reload cannot finish.
    if (!stored || !pending?.keyPair || !pending.jwk) throw new Error("no pending login state");
    if (state !== stored.state) throw new Error("state mismatch");
    if (!code) throw new Error("no code in callback");
    const { keyPair, jwk, discoveredIssuer } = pending;

    const tokens = await tokenRequest(stored.tokenEndpoint, keyPair, jwk, [
      ["grant_type", "authorization_code"],
      ["code", code],
      ["redirect_uri", stored.redirectUri],
      ["code_verifier", stored.codeVerifier],
      ["client_id", stored.clientId],
    ]);
    const claims = readIdToken(tokens.id_token);
    if (claims.iss !== discoveredIssuer) throw new Error("id_token issuer mismatch");
    const aud = Array.isArray(claims.aud) ? claims.aud : [claims.aud];
    if (!aud.includes(stored.clientId)) throw new Error("id_token audience mismatch");
    const webId = claims.webid;
    if (typeof webId !== "string" || webId === "") throw new Error("id_token missing webid claim");

    await saveSession({
      keyPair,
      jwk,
      session: {
        webId,
        accessToken: tokens.access_token,
        refreshToken: tokens.refresh_token,
        issuer: stored.issuer,
        tokenEndpoint: stored.tokenEndpoint,
        clientId: stored.clientId,
        expiresAt: Date.now() + tokens.expires_in * 1000,
      },
    });
    endPending();
    setAuthState({ session: { webId, isLoggedIn: true } });
    authHost().navigate("/");
  } catch (err) {
    console.error("[auth] sign-in failed", err);
    setAuthState({ loginError: messageOf(err) });
    endPending();
  }
}

export async function cancelSignIn(): Promise<void> {
  const port = pending?.port;
  if (port !== undefined) {
    try {
      await authHost().oauthCancel(port);
    } catch (err) {
      console.warn("[auth] cancelling the loopback listener failed", err);
    }
  }
  endPending();
}

export function refreshSession(record: SessionRecord): Promise<SessionRecord> {
  return refreshFrom(record, sessionGeneration());
}

/**
 * Refreshes `record`, whose tokens were read at cache generation `started`.
 * The answer is dropped when the user signed out or signed in afresh
 * meanwhile; the session stored then is what counts.
 */
async function refreshFrom(record: SessionRecord, started: number): Promise<SessionRecord> {
  const { session } = record;
  const tokens = await tokenRequest(session.tokenEndpoint, record.keyPair, record.jwk, [
    ["grant_type", "refresh_token"],
    ["refresh_token", session.refreshToken ?? ""],
    ["client_id", session.clientId],
  ]);
  const next: SessionRecord = {
    ...record,
    session: {
      ...session,
      accessToken: tokens.access_token,
      refreshToken: tokens.refresh_token ?? session.refreshToken,
      expiresAt: Date.now() + tokens.expires_in * 1000,
    },
  };
  let saved: boolean;
  try {
    saved = await saveRefreshedSession(started, record, next);
  } catch (err) {
    await clearSession().catch(() => {});
    setAuthState({ session: null });
    throw err;
  }
  if (saved) return next;
  const current = await loadSessionRecord();
  if (!current) throw new Error("not authenticated");
  return current;
}

function expiresSoon(record: SessionRecord): boolean {
  return record.session.expiresAt - Date.now() < EXPIRY_MARGIN_MS;
}

function acrossWindows<T>(body: () => Promise<T>): Promise<T> {
  const locks = (globalThis as { navigator?: Navigator }).navigator?.locks;
  // Without Web Locks (Node, where the tests run on fake-indexeddb) refreshes
  // are serialised within this window only, by the shared refresh below.
  if (!locks) return body();
  return locks.request(REFRESH_LOCK, body);
}

/** One refresh at a time across windows, from the session as stored when the lock is granted. */
function refreshStored(): Promise<SessionRecord> {
  return acrossWindows(async () => {
    const started = sessionGeneration();
    // Straight from the store: another window may have refreshed while this
    // one waited, and its broadcast need not have arrived yet.
    const current = await loadSessionRecord();
    if (!current) throw new Error("not authenticated");
    if (!expiresSoon(current)) {
      adoptStoredSession(started, current);
      return current;
    }
    return refreshFrom(current, started);
  });
}

/** Every caller in this window shares the refresh running, if any. */
function sharedRefreshOf(): Promise<SessionRecord> {
  if (!sharedRefresh) {
    const run = refreshStored();
    sharedRefresh = run;
    const forget = () => {
      if (sharedRefresh === run) sharedRefresh = null;
    };
    run.then(forget, forget);
  }
  return sharedRefresh;
}

export async function initAuth(): Promise<void> {
  listenToOtherWindows();
  try {
    let record = await readSession();
    if (record && expiresSoon(record)) {
      try {
        record = await sharedRefreshOf();
      } catch (err) {
        console.warn("[auth] refresh failed during initAuth", err);
        await clearSession().catch(() => {});
        record = null;
      }
    }
    setAuthState({ session: record ? { webId: record.session.webId, isLoggedIn: true } : null });
  } catch (err) {
    console.error("[auth] reading the stored session failed", err);
    setAuthState({ session: null });
  } finally {
    setAuthState({ authResolved: true });
  }
}

export async function signOut(): Promise<void> {
  await clearSession();
  setAuthState({ session: null });
}

export async function authFetch(url: string, options: RequestInit = {}): Promise<Response> {
  let record = await readSession();
  if (!record) throw new Error("not authenticated");
  if (expiresSoon(record)) record = await sharedRefreshOf();
  const method = (options.method ?? "GET").toUpperCase();
  const headers = new Headers(options.headers);
  headers.set("Authorization", `DPoP ${record.session.accessToken}`);
  headers.set("DPoP", await dpopProof(record.keyPair, record.jwk, method, url, record.session.accessToken));
  return fetch(url, { ...options, method, headers });
}

