// Integrity strings: "sha256-" and the padded standard Base64 of the SHA-256
// digest of a file's exact bytes.

function base64(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export async function integrityOf(bytes: BufferSource): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return `sha256-${base64(new Uint8Array(digest))}`;
}
