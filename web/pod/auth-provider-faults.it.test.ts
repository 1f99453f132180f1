// Provider answers the real Solid server never gives (refusals, ID tokens with
// the wrong issuer, audience or no WebID), from a small loopback provider of
// this test's own; the flow up to the token answer is the real one.
import { createHash } from "node:crypto";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { loopbackHost } from "../tests/it/loopback-host";
import { signIn, signInPending } from "./auth";
import { configureAuthHost } from "./authHost";
import { authState, setAuthState, subscribeAuthState } from "./authState";
import { loadSessionRecord } from "./sessionStore";

interface Behaviour {
  discovery?: number;
  registration?: [number, string];
  token?: [number, string];
  claims?: (clientId: string, issuer: string) => Record<string, unknown>;
}

let behaviour: Behaviour = {};
let issuer = "";
let server: Server;
const tokenForms: URLSearchParams[] = [];
const tokenProofs: string[] = [];

function body(req: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let text = "";
    req.on("data", (d) => (text += d));
    req.on("end", () => resolve(text));
  });
}

const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");

beforeAll(async () => {
  server = createServer(async (req, res) => {
    const send = (status: number, text: string, type = "application/json") =>
      res.writeHead(status, { "Content-Type": type }).end(text);
    const path = new URL(req.url!, issuer).pathname;
    if (path === "/.well-known/openid-configuration") {
      if (behaviour.discovery) return send(behaviour.discovery, "no");
      return send(
        200,
        JSON.stringify({
          issuer,
          registration_endpoint: `${issuer}reg`,
          authorization_endpoint: `${issuer}auth`,
          token_endpoint: `${issuer}token`,
        }),
      );
    }
    if (path === "/reg") {
      await body(req);
      if (behaviour.registration) return send(behaviour.registration[0], behaviour.registration[1], "text/plain");
      return send(201, JSON.stringify({ client_id: "client-42" }));
    }
    if (path === "/token") {
      tokenForms.push(new URLSearchParams(await body(req)));
      tokenProofs.push(String(req.headers.dpop));
      if (behaviour.token) return send(behaviour.token[0], behaviour.token[1], "text/plain");
      const claims = behaviour.claims?.("client-42", issuer) ?? {};
      return send(
        200,
        JSON.stringify({ access_token: "at", refresh_token: "rt", expires_in: 600, id_token: `${b64({ alg: "none" })}.${b64(claims)}.sig` }),
      );
    }
    send(404, "");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  issuer = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
});
afterAll(async () => {
  await loopback.close();
  server.closeAllConnections();
  await new Promise((r) => server.close(r));
});

// The "browser" goes straight back to the app with a code and the right state.
const loopback = loopbackHost(async (url) => {
  const auth = new URL(url);
  const back = new URL(auth.searchParams.get("redirect_uri")!);
  back.searchParams.set("code", "the-code");
  back.searchParams.set("state", auth.searchParams.get("state")!);
  await fetch(back);
});

beforeEach(() => {
  configureAuthHost(loopback.host);
  setAuthState({ session: null, loginError: null });
  tokenForms.length = 0;
  tokenProofs.length = 0;
});

function settled(): Promise<string | null> {
  return new Promise((resolve) => {
    const check = () => {
      const { session, loginError } = authState();
      if (session || loginError) {
        stop();
        resolve(loginError);
      }
    };
    const stop = subscribeAuthState(check);
  });
}

describe("sign-in against a misbehaving provider", () => {
  it.each<[string, Behaviour, string]>([
    ["discovery refused", { discovery: 503 }, "discovery failed: 503"],
    ["registration refused", { registration: [400, "invalid_redirect_uri"] }, "registration failed: 400 invalid_redirect_uri"],
  ])("%s fails signIn itself and leaves nothing pending", async (_name, given, text) => {
    behaviour = given;
    await expect(signIn(issuer)).rejects.toThrow(text);
    expect(signInPending()).toBe(false);
    expect(sessionStorage.getItem("solid_auth_pending")).toBeNull();
  });

  it.each<[string, Behaviour, string]>([
    ["token refused", { token: [400, "invalid_grant"] }, "token endpoint 400: invalid_grant"],
    ["ID token without webid", { claims: (aud, iss) => ({ iss, aud }) }, "id_token missing webid claim"],
    [
      "ID token from another issuer",
      { claims: (aud) => ({ iss: "https://evil.example/", aud, webid: "https://x.example/#me" }) },
      "id_token issuer mismatch",
    ],
    [
      "ID token for another client",
      { claims: (_aud, iss) => ({ iss, aud: ["someone-else"], webid: "https://x.example/#me" }) },
      "id_token audience mismatch",
    ],
  ])("%s sets loginError and stores nothing", async (_name, given, text) => {
    behaviour = given;
    const done = settled();
    await signIn(issuer);
    expect(await done).toBe(text);
    expect(signInPending()).toBe(false);
    expect(await loadSessionRecord()).toBeNull();
  });

  it("sends the token form in order with a DPoP proof for POST to the token endpoint", async () => {
    behaviour = { claims: (aud, iss) => ({ iss, aud: [aud, "other"], webid: "https://x.example/#me" }) };
    const done = settled();
    await signIn(issuer);
    expect(await done).toBeNull();
    expect(authState().session).toEqual({ webId: "https://x.example/#me", isLoggedIn: true });
    const form = tokenForms[0];
    expect([...form.keys()]).toEqual(["grant_type", "code", "redirect_uri", "code_verifier", "client_id"]);
    expect(form.get("grant_type")).toBe("authorization_code");
    expect(form.get("code")).toBe("the-code");
    expect(form.get("code_verifier")).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const challenge = new URL(loopback.opened.at(-1)!).searchParams.get("code_challenge");
    expect(createHash("sha256").update(form.get("code_verifier")!).digest("base64url")).toBe(challenge);
    expect(form.get("redirect_uri")).toBe(new URL(loopback.opened.at(-1)!).searchParams.get("redirect_uri"));
    const claims = JSON.parse(Buffer.from(tokenProofs[0].split(".")[1], "base64url").toString());
    expect(claims).toMatchObject({ htm: "POST", htu: `${issuer}token` });
    expect(claims.ath).toBeUndefined();
  });
});
