// DPoP-bound tokens without a browser, for tests of the sync server: a proof
// key, proofs signed with it, access tokens from the Solid server's client
// credentials, and JWTs signed by keys of the test's own.
import { createHash, randomUUID, webcrypto } from "node:crypto";
import type { PodAccount } from "./solid-server";

const { subtle } = webcrypto;

export function base64url(data: string | Uint8Array | ArrayBuffer): string {
  const bytes = typeof data === "string" ? Buffer.from(data) : Buffer.from(data as Uint8Array);
  return bytes.toString("base64url");
}

/** base64url(SHA-256(token)): a proof's `ath`. */
export function tokenHash(token: string): string {
  return createHash("sha256").update(token).digest("base64url");
}

export type Claims = Record<string, unknown>;

const SIGNING: Record<string, { make: EcKeyGenParams | RsaHashedKeyGenParams; sign: EcdsaParams | AlgorithmIdentifier }> = {
  ES256: { make: { name: "ECDSA", namedCurve: "P-256" }, sign: { name: "ECDSA", hash: "SHA-256" } },
  RS256: {
    make: { name: "RSASSA-PKCS1-v1_5", modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: "SHA-256" },
    sign: { name: "RSASSA-PKCS1-v1_5" },
  },
};

/** A key pair that signs JWTs: DPoP proofs, or tokens of a test issuer. */
export class SigningKey {
  private constructor(
    readonly alg: string,
    private readonly privateKey: CryptoKey,
    /** The public key as a JWK, without `alg`, `kid` or `use`. */
    readonly jwk: JsonWebKey,
  ) {}

  static async make(alg: "ES256" | "RS256" = "ES256"): Promise<SigningKey> {
    const pair = (await subtle.generateKey(SIGNING[alg].make, true, ["sign", "verify"])) as CryptoKeyPair;
    const { kty, crv, x, y, n, e } = await subtle.exportKey("jwk", pair.publicKey);
    const jwk = Object.fromEntries(Object.entries({ kty, crv, x, y, n, e }).filter(([, v]) => v !== undefined));
    return new SigningKey(alg, pair.privateKey, jwk);
  }

  /** RFC 7638 thumbprint: what a bound token names in `cnf.jkt`. */
  thumbprint(): string {
    const { kty, crv, x, y, n, e } = this.jwk;
    const members = kty === "EC" ? { crv, kty, x, y } : { e, kty, n };
    return createHash("sha256").update(JSON.stringify(members)).digest("base64url");
  }

  async sign(header: Claims, payload: Claims): Promise<string> {
    const input = `${base64url(JSON.stringify({ alg: this.alg, ...header }))}.${base64url(JSON.stringify(payload))}`;
    const signature = await subtle.sign(SIGNING[this.alg].sign, this.privateKey, Buffer.from(input));
    return `${input}.${base64url(signature)}`;
  }

  /** A DPoP proof for one request; `token` adds its `ath`. Header and claims may be overridden. */
  proof(htm: string, htu: string, token?: string, over: { header?: Claims; claims?: Claims } = {}): Promise<string> {
    const claims: Claims = { htm, htu, iat: Math.floor(Date.now() / 1000), jti: randomUUID() };
    if (token) claims.ath = tokenHash(token);
    return this.sign({ typ: "dpop+jwt", jwk: this.jwk, ...over.header }, { ...claims, ...over.claims });
  }
}

/** An unsigned JWT, or one with any signature text: for tokens a verifier must refuse. */
export function rawJwt(header: Claims, payload: Claims, signature = ""): string {
  return `${base64url(JSON.stringify(header))}.${base64url(JSON.stringify(payload))}.${signature}`;
}

async function accountJson(res: Response, what: string): Promise<any> {
  const text = await res.text();
  if (!res.ok) throw new Error(`${what}: ${res.status} ${text}`);
  return JSON.parse(text);
}

/** Client credentials of the account, for its WebID. */
export async function clientCredentials(pod: PodAccount): Promise<{ id: string; secret: string }> {
  const login = await accountJson(
    await fetch(`${pod.base}.account/login/password/`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: pod.email, password: pod.password }),
    }),
    "login",
  );
  const token = { Authorization: `CSS-Account-Token ${login.authorization}` };
  const auth = { ...token, "Content-Type": "application/json" };
  const { controls } = await accountJson(await fetch(`${pod.base}.account/`, { headers: token }), "controls");
  return accountJson(
    await fetch(controls.account.clientCredentials, {
      method: "POST",
      headers: auth,
      body: JSON.stringify({ name: `sync-${randomUUID().slice(0, 8)}`, webId: pod.webId }),
    }),
    "client credentials",
  );
}

/** A DPoP-bound access token of the Solid server, bound to `key`. */
export async function accessToken(pod: PodAccount, credentials: { id: string; secret: string }, key: SigningKey): Promise<string> {
  const endpoint = `${pod.base}.oidc/token`;
  const basic = Buffer.from(`${encodeURIComponent(credentials.id)}:${encodeURIComponent(credentials.secret)}`).toString("base64");
  const answer = await accountJson(
    await fetch(endpoint, {
      method: "POST",
      headers: {
        Authorization: `Basic ${basic}`,
        DPoP: await key.proof("POST", endpoint),
        "Content-Type": "application/x-www-form-urlencoded",
      },
      body: "grant_type=client_credentials&scope=webid",
    }),
    "token",
  );
  if (answer.token_type !== "DPoP") throw new Error(`token: not DPoP-bound: ${answer.token_type}`);
  return answer.access_token;
}

/** The claims of a JWT, unverified. */
export function jwtClaims(token: string): Claims {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());
}

/** Sends requests to the gateway as one user: a token bound to `key`, a fresh proof each time. */
export class DpopClient {
  constructor(
    readonly base: string,
    readonly key: SigningKey,
    readonly token: string,
  ) {}

  /** A client with a new key and a token of the account's Solid server bound to it. */
  static async signIn(base: string, pod: PodAccount): Promise<DpopClient> {
    const key = await SigningKey.make();
    return new DpopClient(base, key, await accessToken(pod, await clientCredentials(pod), key));
  }

  async send(
    method: string,
    relative: string,
    init: { body?: unknown; headers?: Record<string, string>; signal?: AbortSignal } = {},
  ): Promise<Response> {
    const url = new URL(relative.replace(/^\//, ""), this.base).href;
    const proof = await this.key.proof(method, url.split("?")[0], this.token);
    const headers = { Authorization: `DPoP ${this.token}`, DPoP: proof, ...init.headers };
    return this.raw(method, relative, headers, init.body, init.signal);
  }

  raw(method: string, relative: string, headers: Record<string, string>, body?: unknown, signal?: AbortSignal): Promise<Response> {
    const text = body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
    const all = text !== undefined && !headers["Content-Type"] ? { ...headers, "Content-Type": "application/json" } : headers;
    return fetch(new URL(relative.replace(/^\//, ""), this.base), { method, headers: all, body: text, signal });
  }
}
