// What sign-in needs from the host and the shell, replaceable where there is
// no native host (Node integration tests drive a real loopback listener).
import {
  oauthCancel,
  oauthStart,
  onDeepLink,
  onOAuthInvalidUrl,
  onOAuthTimeout,
  onOAuthUrl,
  openUrl,
  platformKind,
} from "../host";

type Unlisten = () => void;

export interface AuthHost {
  platformKind(): Promise<string>;
  oauthStart(): Promise<number>;
  oauthCancel(port: number): Promise<unknown>;
  onOAuthUrl(handler: (url: string) => void): Promise<Unlisten>;
  onOAuthInvalidUrl(handler: (url: string) => void): Promise<Unlisten>;
  /** The loopback listener on `port` gave up waiting for the browser and closed. */
  onOAuthTimeout(handler: (port: number) => void): Promise<Unlisten>;
  onDeepLink(handler: (urls: string[]) => void): Promise<Unlisten>;
  openUrl(url: string): Promise<unknown>;
  navigate(path: string): void;
}

const nativeHost: AuthHost = {
  platformKind,
  oauthStart,
  oauthCancel,
  onOAuthUrl,
  onOAuthInvalidUrl,
  onOAuthTimeout,
  onDeepLink,
  openUrl,
  navigate: () => {},
};

let current: AuthHost = nativeHost;

export function authHost(): AuthHost {
  return current;
}

/** Replaces parts of the host (the shell gives its navigate, tests their listener). */
export function configureAuthHost(parts: Partial<AuthHost>): void {
  current = { ...current, ...parts };
}
