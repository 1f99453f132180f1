// A token endpoint that behaves as strict providers do for public clients:
// every refresh rotates the refresh token, and presenting a spent one revokes
// the whole grant. The Community Solid Server does neither, so refresh races
// are shown against this one. It also serves one protected resource that
// answers 200 only to a live access token. CORS is open so pages can call it.
import { randomUUID } from "node:crypto";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

interface Grant {
  current: string;
  revoked: boolean;
  accessTokens: Set<string>;
}

export interface RotatingProvider {
  tokenEndpoint: string;
  resource: string;
  /** Form of every token request, oldest first. */
  tokenRequests: URLSearchParams[];
  /** Grants revoked because a spent refresh token came back. */
  revoked(): number;
  /** A new grant: its refresh token and a live access token. */
  issue(): { refreshToken: string; accessToken: string };
  /** The refresh token the grant of `refreshToken` now expects. */
  currentRefreshToken(refreshToken: string): string | undefined;
  /**
   * Holds token answers until `requests` token requests have arrived or
   * `ms` have passed, whichever comes first (one-shot).
   */
  gate(requests: number, ms: number): void;
  /** Holds token answers until the returned function is called. */
  hold(): () => void;
  /** Resolves once `n` token requests have arrived in all. */
  received(n: number): Promise<void>;
  close(): Promise<void>;
}

function body(req: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let text = "";
    req.on("data", (d) => (text += d));
    req.on("end", () => resolve(text));
  });
}

export async function rotatingProvider(): Promise<RotatingProvider> {
  const grants = new Map<string, Grant>(); // every refresh token ever issued -> its grant
  const tokenRequests: URLSearchParams[] = [];
  let revoked = 0;
  let opened: Promise<void> = Promise.resolve();
  let open: () => void = () => {};
  const arrivals: { n: number; resolve: () => void }[] = [];

  const hold = () => {
    opened = new Promise<void>((resolve) => (open = resolve));
    return () => open();
  };

  const newGrant = (): { refreshToken: string; accessToken: string } => {
    const refreshToken = `rt-${randomUUID()}`;
    const accessToken = `at-${randomUUID()}`;
    grants.set(refreshToken, { current: refreshToken, revoked: false, accessTokens: new Set([accessToken]) });
    return { refreshToken, accessToken };
  };

  const refresh = (form: URLSearchParams): [number, unknown] => {
    const presented = form.get("refresh_token") ?? "";
    const grant = grants.get(presented);
    if (form.get("grant_type") !== "refresh_token" || !grant) return [400, { error: "invalid_grant" }];
    if (grant.revoked) return [400, { error: "invalid_grant", error_description: "grant revoked" }];
    if (grant.current !== presented) {
      grant.revoked = true;
      grant.accessTokens.clear();
      revoked++;
      return [400, { error: "invalid_grant", error_description: "refresh token reused" }];
    }
    const refreshToken = `rt-${randomUUID()}`;
    const accessToken = `at-${randomUUID()}`;
    grant.current = refreshToken;
    grant.accessTokens.add(accessToken);
    grants.set(refreshToken, grant);
    return [200, { access_token: accessToken, refresh_token: refreshToken, token_type: "DPoP", expires_in: 600 }];
  };

  const live = (accessToken: string) => [...grants.values()].some((g) => !g.revoked && g.accessTokens.has(accessToken));

  const server: Server = createServer(async (req, res) => {
    res.setHeader("Access-Control-Allow-Origin", "*");
    if (req.method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "GET, POST");
      res.setHeader("Access-Control-Allow-Headers", "authorization, dpop, content-type");
      return void res.writeHead(204).end();
    }
    const path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/token" && req.method === "POST") {
      const form = new URLSearchParams(await body(req));
      tokenRequests.push(form);
      for (const a of arrivals.filter((a) => tokenRequests.length >= a.n)) {
        arrivals.splice(arrivals.indexOf(a), 1);
        a.resolve();
      }
      await opened;
      const [status, answer] = refresh(form);
      return void res.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
    }
    if (path === "/resource") {
      const [scheme, token] = String(req.headers.authorization ?? "").split(" ");
      const ok = scheme === "DPoP" && typeof req.headers.dpop === "string" && live(token ?? "");
      return void res.writeHead(ok ? 200 : 401, { "Content-Type": "text/plain" }).end(ok ? "hello" : "");
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  const received = (n: number) =>
    tokenRequests.length >= n ? Promise.resolve() : new Promise<void>((resolve) => arrivals.push({ n, resolve }));

  return {
    tokenEndpoint: `${origin}/token`,
    resource: `${origin}/resource`,
    tokenRequests,
    revoked: () => revoked,
    issue: newGrant,
    currentRefreshToken: (rt) => grants.get(rt)?.current,
    gate(requests, ms) {
      const release = hold();
      const timer = setTimeout(release, ms);
      void received(tokenRequests.length + requests).then(() => {
        clearTimeout(timer);
        release();
      });
    },
    hold,
    received,
    close: () =>
      new Promise<void>((resolve) => {
        open();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
