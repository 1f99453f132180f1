// DPoP proofs (RFC 9449) signed with the session's P-256 key.
import { base64url, base64urlText, sha256Base64url } from "./base64url";

/** The public key exactly as stored and sent: kty, crv, x, y. */
export interface PublicJwk {
  kty: string;
  crv: string;
  x: string;
  y: string;
}

export async function generateKeyPair(): Promise<{ keyPair: CryptoKeyPair; jwk: PublicJwk }> {
  const keyPair = (await crypto.subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, [
    "sign",
    "verify",
  ])) as CryptoKeyPair;
  const full = await crypto.subtle.exportKey("jwk", keyPair.publicKey);
  const jwk: PublicJwk = { kty: full.kty!, crv: full.crv!, x: full.x!, y: full.y! };
  return { keyPair, jwk };
}

/** The target URI of a proof: no query, no fragment; URL lower-cases scheme and host. */
export function htu(url: string): string {
  const u = new URL(url);
  return u.origin + u.pathname;
}

export async function dpopProof(
  keyPair: CryptoKeyPair,
  jwk: PublicJwk,
  method: string,
  url: string,
  accessToken?: string,
): Promise<string> {
  // Member order is part of the contract, so the objects are built literally.
  const header = { alg: "ES256", typ: "dpop+jwt", jwk: { kty: jwk.kty, crv: jwk.crv, x: jwk.x, y: jwk.y } };
  const payload: Record<string, unknown> = {
    htm: method.toUpperCase(),
    htu: htu(url),
    jti: crypto.randomUUID(),
    iat: Math.floor(Date.now() / 1000),
  };
  if (accessToken !== undefined) payload.ath = await sha256Base64url(accessToken);
  const input = `${base64urlText(JSON.stringify(header))}.${base64urlText(JSON.stringify(payload))}`;
  // WebCrypto's ECDSA signature is already the 64-byte r||s form JWS wants.
  const signature = await crypto.subtle.sign(
    { name: "ECDSA", hash: "SHA-256" },
    keyPair.privateKey,
    new TextEncoder().encode(input),
  );
  return `${input}.${base64url(signature)}`;
}
