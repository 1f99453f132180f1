// The sync server: its address, its site-lifecycle routes and the request
// function each store replicates through.

import { settings } from "../host";
import type { RequestFn } from "../lib";
import { settingsDatabaseName, siteDatabaseName } from "./names";

const ADDRESS_KEY = "driftmark.syncServer";

export const ADDRESS_REFUSED = "Use a plain https:// address (no query, # or user name).";

// How much of a failed answer's body goes into the error text: enough for the
// server's reason, never a whole error page.
export const BODY_LIMIT = 200;

/** The built-in server; read on each call, since the host's settings may be injected late. */
export function defaultSyncServer(): string {
  return settings().syncServer;
}

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1"]);

export function isAcceptableAddress(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  // The parser drops a bare "?", "#" or "@", so the text itself is checked too.
  if (url.search || url.hash || text.includes("?") || text.includes("#")) return false;
  if (url.username || url.password || /^[^:]*:[\\/]*[^\\/]*@/.test(text.trim())) return false;
  if (url.protocol === "https:") return url.hostname !== "";
  return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname);
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function storedAddress(): string | null {
  try {
    return storage()?.getItem(ADDRESS_KEY) ?? null;
  } catch {
    return null;
  }
}

/** The stored address when acceptable, else the default: there is always a server. */
export function syncServerAddress(): string {
  const stored = storedAddress();
  return stored !== null && isAcceptableAddress(stored) ? stored : defaultSyncServer();
}

const addressListeners = new Set<() => void>();

/** Calls `listener` after each change of the stored address; gives the unsubscribe. */
export function onSyncServerAddressChange(listener: () => void): () => void {
  const own = () => listener();
  addressListeners.add(own);
  return () => void addressListeners.delete(own);
}

const withoutTrailingSlashes = (text: string) => text.replace(/\/+$/, "");

/** Stores the address, or clears it for empty text and the default; reloading stores is the caller's. */
export function setSyncServerAddress(text: string): void {
  const address = withoutTrailingSlashes(text.trim());
  const before = storedAddress();
  const store = storage();
  if (address === "" || address === withoutTrailingSlashes(defaultSyncServer())) {
    store?.removeItem(ADDRESS_KEY);
  } else if (!isAcceptableAddress(address)) {
    throw new Error(ADDRESS_REFUSED);
  } else {
    store?.setItem(ADDRESS_KEY, address);
  }
  if (storedAddress() === before) return;
  for (const listener of [...addressListeners]) {
    try {
      listener();
    } catch {
      // One listener's failure must not keep the others from hearing of the change.
    }
  }
}

export class SyncServerError extends Error {
  readonly status?: number;

  constructor(message: string, status?: number) {
    super(message);
    this.status = status;
    // Replication gives up on these names instead of retrying.
    if (status === 401) this.name = "unauthorized";
    else if (status === 403 || status === 410) this.name = "forbidden";
  }
}

async function failure(what: string, res: Response): Promise<SyncServerError> {
  let body = "";
  try {
    body = (await res.text()).trim();
  } catch {
    // The status alone still says what went wrong.
  }
  if (body.length > BODY_LIMIT) body = `${body.slice(0, BODY_LIMIT)}…`;
  return new SyncServerError(body ? `${what}: ${res.status} ${body}` : `${what}: ${res.status}`, res.status);
}

// Answers whose body is not needed are read anyway, so the connection is free again.
async function drained(res: Response): Promise<void> {
  await res.text().catch(() => undefined);
}

const origin = (server: string) => withoutTrailingSlashes(server);
/** Where the stores of the account learn that their databases moved. */
export const updatesUrl = (server: string) => `${origin(server)}/me/updates`;
const siteUrl = (server: string, siteId: string) => `${origin(server)}/sites/${encodeURIComponent(siteId)}`;

/** POST /me: makes sure the account's settings database exists. */
export async function ensureAccount(server: string, fetch: RequestFn): Promise<void> {
  const res = await fetch(`${origin(server)}/me`, { method: "POST" });
  if (!res.ok) throw await failure("sync server: settings", res);
  await drained(res);
}

/** POST /sites/{siteId}: claims the id, or makes sure the site's database exists. */
export async function claimSite(server: string, fetch: RequestFn, siteId: string): Promise<"created" | "existing"> {
  const res = await fetch(siteUrl(server, siteId), { method: "POST" });
  if (res.status === 410) throw await failure(`sync server: ${siteId} was deleted`, res);
  if (!res.ok) throw await failure(`sync server: ${siteId}`, res);
  await drained(res);
  return res.status === 201 ? "created" : "existing";
}

export async function siteState(server: string, fetch: RequestFn, siteId: string): Promise<"deleted" | "none" | "live"> {
  const res = await fetch(siteUrl(server, siteId), { method: "GET" });
  if (res.status === 410 || res.status === 404) {
    await drained(res);
    return res.status === 410 ? "deleted" : "none";
  }
  if (!res.ok) throw await failure(`sync server: ${siteId}`, res);
  await drained(res);
  return "live";
}

export async function deleteSiteOnServer(server: string, fetch: RequestFn, siteId: string): Promise<void> {
  const res = await fetch(siteUrl(server, siteId), { method: "DELETE" });
  if (!res.ok) throw await failure(`sync server: delete ${siteId}`, res);
  await drained(res);
}

export interface SyncConfig {
  url: string;
  fetch: RequestFn;
}

// The request function of one store's sync configuration: the making-sure
// request goes first, once. A deleted site stays refused without asking again.
//
// The refusal is a rejection, not a made-up 410 answer: PouchDB's http adapter
// passes a rejected fetch through unchanged, and replication copies the error's
// own members (status, name) into the error it reports and ends, without
// retrying, on the name "forbidden".
function madeSure(fetch: RequestFn, ensure: () => Promise<void>): RequestFn {
  let ready = false;
  let attempt: Promise<void> | undefined;
  let gone: SyncServerError | undefined;
  return async (url, init) => {
    if (gone) throw new SyncServerError(gone.message, gone.status);
    if (!ready) {
      attempt ??= ensure().then(
        () => {
          ready = true;
        },
        (err: unknown) => {
          attempt = undefined;
          if (err instanceof SyncServerError && err.status === 410) gone = err;
          throw err;
        },
      );
      await attempt;
    }
    return fetch(url, init);
  };
}

export async function settingsSync(server: string, webId: string, fetch: RequestFn): Promise<SyncConfig> {
  return {
    url: `${origin(server)}/db/${await settingsDatabaseName(webId)}`,
    fetch: madeSure(fetch, () => ensureAccount(server, fetch)),
  };
}

export async function siteSync(server: string, webId: string, siteId: string, fetch: RequestFn): Promise<SyncConfig> {
  return {
    url: `${origin(server)}/db/${await siteDatabaseName(webId, siteId)}`,
    fetch: madeSure(fetch, async () => void (await claimSite(server, fetch, siteId))),
  };
}
