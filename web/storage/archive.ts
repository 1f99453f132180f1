// After a migration, make sure the old copies in driftmark-archive/ are not public.
import { podStorageRoot } from "../pod";
import { addNotice } from "./notices";

let warned = false;

/** Whether an anonymous read of the resource is refused. */
async function isPrivate(url: string): Promise<boolean> {
  const res = await fetch(url, { credentials: "omit" });
  await res.body?.cancel().catch(() => undefined);
  const allow = res.headers.get("WAC-Allow");
  if (allow !== null) {
    const pub = /(?:^|,)\s*public\s*=\s*"([^"]*)"/i.exec(allow)?.[1] ?? "";
    return !pub.split(/\s+/).includes("read");
  }
  return res.redirected || !res.ok;
}

export async function archiveCheck(webId: string | undefined, archiveUrl: string): Promise<void> {
  if (warned || !webId) return;
  const root = await podStorageRoot(webId);
  for (const url of [`${root}driftmark-archive/`, archiveUrl]) {
    let priv: boolean;
    try {
      priv = await isPrivate(url);
    } catch (err) {
      console.warn(`[storage] archive check of ${url} failed`, err);
      continue;
    }
    if (!priv && !warned) {
      warned = true;
      addNotice(
        "error",
        "Your pod's driftmark-archive/ folder is publicly readable. It holds old copies of your data; make it private in your pod's settings.",
      );
    }
  }
}
