// Packages and models are only read over https, or from this machine (where
// test and development servers run), so that nobody on the way can swap them.

const LOOPBACK = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** Whether `url` is plain http to another machine; an address that doesn't parse is left to the request. */
export function isPlainHttpElsewhere(url: string): boolean {
  if (!URL.canParse(url)) return false;
  const { protocol, hostname } = new URL(url);
  return protocol === "http:" && !LOOPBACK.has(hostname);
}
