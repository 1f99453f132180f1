// Start-up of store management: the first reload, and everything that
// triggers the next ones.
import { authState, subscribeAuthState } from "../pod";
import { openChannel } from "./channel";
import { hasStartFailed, reloadAllStores } from "./reload";
import { openStores } from "./stores";
import { onSyncServerAddressChange } from "./syncServer";

function reloadQuietly(): void {
  void reloadAllStores().catch(() => undefined);
}

function restart(stores: ReturnType<typeof openStores>): void {
  for (const open of stores) void open.store.resync().catch(() => undefined);
}

/** Opens the stores and keeps them current; gives the function that stops all of it. */
export function startStorage(): () => void {
  const sessionKey = () => {
    const { session, authResolved } = authState();
    return JSON.stringify([session?.webId ?? null, session?.isLoggedIn ?? false, authResolved]);
  };
  let seen = sessionKey();
  const stops = [
    subscribeAuthState(() => {
      const now = sessionKey();
      if (now === seen) return;
      seen = now;
      reloadQuietly();
    }),
    onSyncServerAddressChange(reloadQuietly),
    openChannel(),
  ];
  const online = () => {
    if (hasStartFailed()) reloadQuietly();
    restart(openStores());
  };
  const visible = () => {
    if (document.visibilityState !== "visible" || !navigator.onLine) return;
    if (hasStartFailed()) reloadQuietly();
    restart(openStores().filter((o) => o.status === "offline"));
  };
  if (typeof window !== "undefined" && typeof window.addEventListener === "function") {
    window.addEventListener("online", online);
    document.addEventListener("visibilitychange", visible);
    stops.push(() => {
      window.removeEventListener("online", online);
      document.removeEventListener("visibilitychange", visible);
    });
  }
  reloadQuietly();
  return () => {
    for (const stop of stops) stop();
  };
}
