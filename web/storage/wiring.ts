// A store's events turned into notices, statuses and the conflict policy.
// "Once" is per store instance: a reload makes new instances and so may tell again.
import { archiveCheck } from "./archive";
import { onConflicted } from "./conflicts";
import { addNotice, errorText, messageOf, statusOf } from "./notices";
import { setStartFailed } from "./reload";
import { goneSite } from "./sites";
import { recomputeSyncStatus, type OpenStore } from "./stores";

function once(open: OpenStore, key: string): boolean {
  if (open.once.has(key)) return false;
  open.once.add(key);
  return true;
}

function setStatus(open: OpenStore, status: OpenStore["status"]): void {
  if (open.gone) return;
  open.status = status;
  recomputeSyncStatus();
}

function replicationError(open: OpenStore, error: unknown): void {
  const { label } = open;
  const status = statusOf(error);
  if (status === 410) {
    if (!once(open, "gone")) return;
    open.status = undefined;
    open.gone = true;
    recomputeSyncStatus();
    if (open.siteId !== undefined) void goneSite(open.siteId);
    else addNotice("info", `${label}: the sync server says this was deleted.`);
    return;
  }
  if (status === 401 || status === 403) {
    setStatus(open, "stopped");
    if (status === 401 && once(open, "401")) {
      addNotice("error", `${label}: the sync server refused your session; sign in again to resume syncing.`);
    } else if (status === 403 && once(open, "403")) {
      addNotice("error", `${label}: this account isn't allowed on the sync server (check Settings → Sync).`);
    }
    return;
  }
  const text = messageOf(error);
  if (text.startsWith("denied:")) {
    if (once(open, `denied|${text}`)) addNotice("warning", `${label}: the sync server refused a change (${text}).`);
    return;
  }
  setStatus(open, "offline");
  if (!once(open, `server|${status}`)) return;
  const problem = `${label}: sync server problem: ${errorText(error)}`;
  if (status !== undefined) addNotice("error", problem);
  else addNotice("retrying", `${problem} (retrying)`);
}

function otherError(open: OpenStore, p: { stage?: string; id?: string; error: unknown; retryIn?: number }): void {
  const { label } = open;
  const status = statusOf(p.error);
  if (status === 401 || status === 403) {
    if (once(open, "pod-auth")) {
      addNotice("error", `${label}: your pod session expired or lacks access; sign in again to resume syncing.`);
    }
    return;
  }
  const retrying = p.retryIn !== undefined;
  if (!once(open, JSON.stringify([retrying, p.stage ?? null, p.id ?? null]))) return;
  const where = p.id !== undefined ? ` with “${p.id}”` : "";
  const text = `${label}: sync problem${where}: ${errorText(p.error)}`;
  if (retrying) addNotice("retrying", `${text} (retrying)`);
  else addNotice("error", text);
}

/** Wires the store's events; gives the function that detaches them. */
export function wireStore(open: OpenStore): () => void {
  const { store, label } = open;
  let detached = false;
  const offs = [
    store.on("outside-change", ({ id }) => {
      if (once(open, `outside|${id}`)) {
        console.info(`sync: ${label}: “${id}” changed in the pod outside driftmark; keeping this device's copy`);
      }
    }),
    store.on("replication", ({ state }) => setStatus(open, state)),
    store.on("conflicted", ({ id }) => onConflicted(open, id)),
    store.on("migration-incomplete", ({ reason, pending }) => {
      if (!once(open, `migration|${reason}`)) return;
      const items = pending ? `, ${pending.length} items` : "";
      addNotice("warning", `${label}: moving to the new pod layout didn't finish (${reason}${items}). It will try again next time.`);
    }),
    store.on("migrated", ({ count, archiveUrl }) => {
      addNotice("info", `${label}: moved ${count} items to the new pod layout.`);
      void archiveCheck(store.config.session?.info.webId, archiveUrl);
    }),
    store.on("sync-error", (p) => {
      if (p.stage === "replication") replicationError(open, p.error);
      else otherError(open, p);
    }),
  ];
  void store.ready().then((r) => {
    if (detached || r.ok || "disposed" in r) return;
    setStartFailed();
    if (open.syncing && open.status !== "offline") setStatus(open, "stopped");
  });
  return () => {
    detached = true;
    for (const off of offs) off();
  };
}
