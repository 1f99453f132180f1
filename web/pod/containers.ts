// Containers the application makes for itself: the inbox and media folders.
import { TURTLE, type RequestFn } from "../lib";
import { authFetch } from "./auth";

const BASIC_CONTAINER = '<http://www.w3.org/ns/ldp#BasicContainer>; rel="type"';

/** Makes the container unless a HEAD finds it; answers whether it was created. */
export async function ensureContainer(url: string, request: RequestFn = authFetch): Promise<boolean> {
  const head = await request(url, { method: "HEAD" });
  if (head.ok) return false;
  const res = await request(url, {
    method: "PUT",
    headers: { "Content-Type": TURTLE, Link: BASIC_CONTAINER },
    body: "",
  });
  if (!res.ok) throw new Error(`couldn't create the container ${url} (${res.status} ${res.statusText})`);
  return true;
}
