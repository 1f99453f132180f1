// What the Sync section's status line says, from the first state that applies.
import type { SyncStatus } from "../../storage";

export const STATUS_TEXT: Record<SyncStatus, string> = {
  idle: "Up to date.",
  active: "Syncing…",
  offline: "Can't reach the sync server. Changes are kept on this device and sent when it's back.",
  stopped: "Not everything is syncing; see the problems below.",
};

export type SyncLine =
  | { kind: "other-account"; account: string }
  | { kind: "status"; text: string }
  | { kind: "text"; text: string };

export function syncLine(state: {
  otherAccount: string | null;
  syncStatus: SyncStatus | null;
  serverAddress: string;
  signedIn: boolean;
}): SyncLine {
  if (state.otherAccount) return { kind: "other-account", account: state.otherAccount };
  if (state.syncStatus) return { kind: "status", text: STATUS_TEXT[state.syncStatus] };
  if (state.serverAddress !== "" && !state.signedIn) return { kind: "text", text: "Sign in to sync." };
  return { kind: "text", text: "Not using a sync server." };
}
