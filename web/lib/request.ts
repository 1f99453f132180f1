// The request function every pod and sync-server call goes through (authFetch
// when signed in, plain fetch for anonymous checks).
export type RequestFn = (url: string, init?: RequestInit) => Promise<Response>;

/** " — " and the first `chars` characters of a failed answer's body, for its error text; empty without one. */
export async function bodyExcerpt(res: Response, chars: number): Promise<string> {
  const text = await res.text().catch(() => "");
  return text ? ` — ${text.slice(0, chars)}` : "";
}

/** Lets go of an answer whose body is not read, so its connection is free again. */
export async function discard(res: Response | undefined): Promise<void> {
  await res?.body?.cancel().catch(() => undefined);
}
