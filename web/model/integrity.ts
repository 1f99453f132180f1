// Integrity strings: "sha256-" and the padded standard Base64 of the SHA-256
// digest of a file's exact bytes.

import { encodeBase64 } from "../lib";

export async function integrityOf(bytes: BufferSource): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return `sha256-${encodeBase64(new Uint8Array(digest))}`;
}
