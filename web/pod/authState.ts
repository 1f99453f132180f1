// The session members of the application state: `session`, `loginError`, `authResolved`.
import { useSyncExternalStore } from "react";

export interface SessionState {
  webId: string;
  isLoggedIn: true;
}

export interface AuthState {
  session: SessionState | null;
  loginError: string | null;
  authResolved: boolean;
}

let state: AuthState = { session: null, loginError: null, authResolved: false };
const listeners = new Set<() => void>();

export function authState(): AuthState {
  return state;
}

export function setAuthState(change: Partial<AuthState>): void {
  state = { ...state, ...change };
  for (const listener of listeners) listener();
}

export function subscribeAuthState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useAuthState(): AuthState {
  return useSyncExternalStore(subscribeAuthState, authState, authState);
}
