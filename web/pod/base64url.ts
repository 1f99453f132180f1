// Base64url without padding, as JOSE and PKCE use it.
import { decodeBase64, encodeBase64 } from "../lib";

export function base64url(bytes: Uint8Array | ArrayBuffer): string {
  return encodeBase64(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function base64urlText(text: string): string {
  return base64url(new TextEncoder().encode(text));
}

export function base64urlDecodeText(part: string): string {
  const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
  return new TextDecoder().decode(decodeBase64(b64 + "=".repeat((4 - (b64.length % 4)) % 4)));
}

export function randomBase64url(length: number): string {
  return base64url(crypto.getRandomValues(new Uint8Array(length)));
}

export async function sha256Base64url(text: string): Promise<string> {
  return base64url(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
}
