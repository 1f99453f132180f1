// Who may synchronise: only the main window, only a signed-in user, and only
// the account that owns this device's data.
import { windowLabel } from "../host";
import { authFetch, authState } from "../pod";
import type { StoreSession } from "../store";
import { addNotice } from "./notices";
import { setStorageState } from "./state";

const OWNER_KEY = "driftmark.deviceOwner";
// Pairs of (owner, signed-in) already told about, for this run.
const toldPairs = new Set<string>();

/** The window labelled "main" synchronises; a window whose label cannot be read counts as main. */
export function isMainWindow(): boolean {
  const label = windowLabel();
  return label === undefined || label === "main";
}

export function deviceOwner(): string | null {
  return localStorage.getItem(OWNER_KEY);
}

export function forgetDeviceOwner(): void {
  localStorage.removeItem(OWNER_KEY);
  toldPairs.clear();
}

export function signedInWebId(): string | null {
  const { session } = authState();
  return session?.isLoggedIn ? session.webId : null;
}

/**
 * The session stores may be given, or none. Checking claims an unowned device
 * for the signed-in user; another owner sets `otherAccount` and is told once per pair.
 */
export function storeSession(): StoreSession | undefined {
  const webId = signedInWebId();
  if (!isMainWindow() || !webId) {
    setStorageState({ otherAccount: null });
    return undefined;
  }
  let owner = deviceOwner();
  if (owner === null) {
    localStorage.setItem(OWNER_KEY, webId);
    owner = webId;
  }
  if (owner !== webId) {
    setStorageState({ otherAccount: owner });
    const pair = JSON.stringify([owner, webId]);
    if (!toldPairs.has(pair)) {
      toldPairs.add(pair);
      addNotice(
        "error",
        `This device holds another account's data (${owner}), so syncing is off for ${webId}. Sign in as ${owner}, or clear this device's data.`,
      );
    }
    return undefined;
  }
  setStorageState({ otherAccount: null });
  return { info: { webId }, fetch: authFetch };
}

/** Synchronisation is possible exactly when a session may be given (there is always a server). */
export function syncPossible(): boolean {
  return storeSession() !== undefined;
}
