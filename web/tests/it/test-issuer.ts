// A token issuer of the test's own on loopback, for tokens the Solid server
// would never hand out (expired ones, or many accounts cheaply).
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { DpopClient, SigningKey, type Claims } from "./dpop";

export interface TestIssuer {
  url: string;
  key: SigningKey;
  kid: string;
  /** A DPoP-bound access token for `webId`, bound to the key of thumbprint `jkt`; `claims` override. */
  token(webId: string, jkt: string, claims?: Claims, header?: Claims): Promise<string>;
  /** A client of `gateway` speaking for `webId` with a new key and a token of this issuer. */
  client(gateway: string, webId: string): Promise<DpopClient>;
  close(): Promise<void>;
}

export async function testIssuer(): Promise<TestIssuer> {
  const key = await SigningKey.make("RS256");
  const kid = "test-1";
  let url = "";
  const server = createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/.well-known/openid-configuration") res.end(JSON.stringify({ issuer: url, jwks_uri: `${url}jwks` }));
    else if (req.url === "/jwks") res.end(JSON.stringify({ keys: [{ ...key.jwk, kid, alg: "RS256", use: "sig" }] }));
    else res.writeHead(404).end("{}");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  const token = (webId: string, jkt: string, claims: Claims = {}, header: Claims = {}) => {
    const now = Math.floor(Date.now() / 1000);
    return key.sign(
      { kid, typ: "at+jwt", ...header },
      { iss: url, aud: ["solid", "kelvane"], webid: webId, iat: now, exp: now + 600, cnf: { jkt }, jti: randomUUID(), ...claims },
    );
  };
  return {
    url,
    key,
    kid,
    token,
    client: async (gateway, webId) => {
      const bound = await SigningKey.make();
      return new DpopClient(gateway, bound, await token(webId, bound.thumbprint()));
    },
    close: () => new Promise((r) => server.close(() => r())),
  };
}
