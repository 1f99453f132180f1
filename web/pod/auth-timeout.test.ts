// The page's side of the loopback listener giving up: the sign-in in progress
// ends with a text the user can act on. The provider is a stand-in answering
// discovery and registration; nothing here reaches a network.
import "../tests/it/browser-storage";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SIGN_IN_TIMED_OUT, cancelSignIn, signIn, signInPending } from "./auth";
import { configureAuthHost } from "./authHost";
import { authState, setAuthState } from "./authState";

const ISSUER = "https://id.example";
let nextPort = 41000;
let timeoutHandlers: Set<(port: number) => void>;
let urlHandlers: Set<(url: string) => void>;
let opened: string[];

function subscribe<T>(set: Set<(value: T) => void>) {
  return async (handler: (value: T) => void) => {
    set.add(handler);
    return () => void set.delete(handler);
  };
}

function listenerTimesOut(port: number): void {
  for (const handler of [...timeoutHandlers]) handler(port);
}

function redirectPort(): number {
  return Number(new URL(new URL(opened.at(-1)!).searchParams.get("redirect_uri")!).port);
}

beforeEach(() => {
  timeoutHandlers = new Set();
  urlHandlers = new Set();
  opened = [];
  configureAuthHost({
    platformKind: async () => "desktop",
    oauthStart: async () => nextPort++,
    oauthCancel: async () => null,
    onOAuthUrl: subscribe(urlHandlers),
    onOAuthInvalidUrl: async () => () => {},
    onOAuthTimeout: subscribe(timeoutHandlers),
    onDeepLink: async () => () => {},
    openUrl: async (url) => void opened.push(url),
  });
  vi.stubGlobal("fetch", async (input: string | URL) => {
    const url = String(input);
    if (url === `${ISSUER}/.well-known/openid-configuration`) {
      return Response.json({
        issuer: `${ISSUER}/`,
        registration_endpoint: `${ISSUER}/reg`,
        authorization_endpoint: `${ISSUER}/auth`,
        token_endpoint: `${ISSUER}/token`,
      });
    }
    if (url === `${ISSUER}/reg`) return Response.json({ client_id: "client" }, { status: 201 });
    return new Response("not found", { status: 404 });
  });
  setAuthState({ session: null, loginError: null });
});

afterEach(async () => {
  if (signInPending()) await cancelSignIn();
  vi.unstubAllGlobals();
});

describe("a sign-in whose loopback listener timed out", () => {
  it("ends with a message that says to try again, and a new sign-in may start", async () => {
    await signIn(ISSUER);
    const port = redirectPort();
    expect(signInPending()).toBe(true);

    listenerTimesOut(port);
    expect(authState().loginError).toBe(SIGN_IN_TIMED_OUT);
    expect(SIGN_IN_TIMED_OUT).toBe("The sign-in took too long; try again.");
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();
    expect(timeoutHandlers.size).toBe(0);
    expect(urlHandlers.size).toBe(0);

    await signIn(ISSUER);
    expect(signInPending()).toBe(true);
    expect(redirectPort()).not.toBe(port);
  });

  it("ignores the time-out of another sign-in's listener", async () => {
    await signIn(ISSUER);
    const port = redirectPort();
    listenerTimesOut(port - 1);
    expect(authState().loginError).toBeNull();
    expect(signInPending()).toBe(true);
    expect(sessionStorage.getItem("solid_auth_pending")).not.toBeNull();
  });
});
