import { createHash } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import { dpopProof, generateKeyPair, type PublicJwk } from "./dpop";

function decode(part: string): string {
  return Buffer.from(part, "base64url").toString("utf8");
}

let keyPair: CryptoKeyPair;
let jwk: PublicJwk;
beforeAll(async () => {
  ({ keyPair, jwk } = await generateKeyPair());
});

describe("generateKeyPair", () => {
  it("keeps the private key unextractable and exports exactly kty, crv, x, y", () => {
    expect(keyPair.privateKey.extractable).toBe(false);
    expect(Object.keys(jwk)).toEqual(["kty", "crv", "x", "y"]);
    expect(jwk).toMatchObject({ kty: "EC", crv: "P-256" });
  });
});

describe("dpopProof", () => {
  it("writes the header members in the order alg, typ, jwk", async () => {
    const [header] = (await dpopProof(keyPair, jwk, "get", "https://pod.example/a")).split(".");
    expect(decode(header)).toBe(JSON.stringify({ alg: "ES256", typ: "dpop+jwt", jwk }));
  });

  it.each([
    ["https://pod.example/a/b.txt", "https://pod.example/a/b.txt"],
    ["https://pod.example/a?x=1&y=2", "https://pod.example/a"],
    ["https://pod.example/a#frag", "https://pod.example/a"],
    ["https://pod.example/a?x=1#frag", "https://pod.example/a"],
    ["HTTPS://POD.Example/Case/Kept", "https://pod.example/Case/Kept"],
    ["http://localhost:3000/", "http://localhost:3000/"],
  ])("binds %s to htu %s", async (url, htu) => {
    const [, payload] = (await dpopProof(keyPair, jwk, "GET", url)).split(".");
    expect(JSON.parse(decode(payload)).htu).toBe(htu);
  });

  it("carries htm upper-cased, a UUID jti, whole-second iat and no ath without a token", async () => {
    const before = Math.floor(Date.now() / 1000);
    const [, payload] = (await dpopProof(keyPair, jwk, "post", "https://pod.example/t")).split(".");
    const claims = JSON.parse(decode(payload));
    expect(Object.keys(claims)).toEqual(["htm", "htu", "jti", "iat"]);
    expect(claims.htm).toBe("POST");
    expect(claims.jti).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(Number.isInteger(claims.iat)).toBe(true);
    expect(claims.iat).toBeGreaterThanOrEqual(before);
  });

  it("binds to the access token through ath", async () => {
    const token = "eyJhbGciOi.access.token";
    const [, payload] = (await dpopProof(keyPair, jwk, "GET", "https://pod.example/", token)).split(".");
    const claims = JSON.parse(decode(payload));
    expect(Object.keys(claims)).toEqual(["htm", "htu", "jti", "iat", "ath"]);
    expect(claims.ath).toBe(createHash("sha256").update(token).digest("base64url"));
  });

  it("gives every proof its own jti", async () => {
    const jtis = new Set<string>();
    for (let i = 0; i < 5; i++) {
      const [, payload] = (await dpopProof(keyPair, jwk, "GET", "https://pod.example/")).split(".");
      jtis.add(JSON.parse(decode(payload)).jti);
    }
    expect(jtis.size).toBe(5);
  });

  it("signs header.payload with a raw 64-byte ES256 signature, all parts unpadded", async () => {
    const proof = await dpopProof(keyPair, jwk, "GET", "https://pod.example/");
    const [header, payload, signature] = proof.split(".");
    expect(proof).not.toMatch(/[=+/]/);
    const raw = Buffer.from(signature, "base64url");
    expect(raw.length).toBe(64);
    const ok = await crypto.subtle.verify(
      { name: "ECDSA", hash: "SHA-256" },
      keyPair.publicKey,
      raw,
      new TextEncoder().encode(`${header}.${payload}`),
    );
    expect(ok).toBe(true);
  });
});
