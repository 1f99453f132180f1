// URL builders may live in the user's own pod, and a copy there need not be
// public: a refused anonymous request is repeated as the signed-in user.
import { authFetch, authState } from "../../pod";

export async function fetchWithPodRetry(url: string, init: RequestInit = {}): Promise<Response> {
  const first = await fetch(url, { ...init, cache: "no-store" });
  if ((first.status !== 401 && first.status !== 403) || !authState().session) return first;
  await first.body?.cancel().catch(() => {});
  return authFetch(url, { ...init, cache: "no-store" });
}
