// Typed wrappers over the host's named commands and service events.
import { invoke, listen, type EventHandler } from "./bridge";

type Unlisten = () => void;

// Application information
export const appVersion = () => invoke<string>("app_version");

// Deep links (kelvane://…)
export const deepLinkGetCurrent = () => invoke<string[] | null>("deep_link_get_current");
export const onDeepLink = (handler: EventHandler<string[]>): Promise<Unlisten> =>
  listen("deep-link://new-url", handler);

// Loopback OAuth redirect
export const oauthStart = () => invoke<number>("oauth_start");
export const oauthCancel = (port: number) => invoke<null>("oauth_cancel", { port });
/** The full URL the browser requested on the loopback port, query included. */
export const onOAuthUrl = (handler: EventHandler<string>): Promise<Unlisten> => listen("oauth://url", handler);
export const onOAuthInvalidUrl = (handler: EventHandler<string>): Promise<Unlisten> =>
  listen("oauth://invalid-url", handler);
/** The listener on the given port waited too long for the browser and closed. */
export const onOAuthTimeout = (handler: EventHandler<number>): Promise<Unlisten> =>
  listen("oauth://timeout", handler);

// Opener (the host accepts http, https, mailto and tel)
export const openUrl = (url: string) => invoke<null>("opener_open_url", { url });
export const revealPath = (path: string) => invoke<null>("opener_reveal", { path });

// Dialogs
export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}
export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
}
/** Null when the user cancels; an array when `multiple` was asked for. */
export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>("dialog_open", { ...options });
export const saveDialog = (options: SaveDialogOptions = {}) => invoke<string | null>("dialog_save", { ...options });
export const messageDialog = (message: string, options: MessageOptions = {}) =>
  invoke<boolean>("dialog_message", { ...options, message });
export const confirmDialog = (message: string, options: ConfirmOptions = {}) =>
  invoke<boolean>("dialog_confirm", { ...options, message });

// Updater: the feed at the update endpoint, downloads checked against the
// update signing key before anything is installed.
export interface AppUpdate {
  version: string;
  currentVersion: string;
  notes: string;
  date: string;
  /** False when the executable is not the user's to replace (a system package). */
  installable: boolean;
}
export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };
/** Null when the feed offers nothing newer than the running version. */
export const updaterCheck = () => invoke<AppUpdate | null>("updater_check");
/** Downloads, verifies and installs the update the last check found. */
export const updaterDownloadAndInstall = () => invoke<null>("updater_download_and_install");
export const onUpdaterDownload = (handler: EventHandler<UpdateDownloadEvent>): Promise<Unlisten> =>
  listen("updater://download", handler);

// Process: the host replaces this process, so the call never settles.
export const restart = () => invoke<never>("process_restart");

// Window controls of the frameless main window
export const windowClose = () => invoke<null>("window_close");
export const windowMinimize = () => invoke<null>("window_minimize");
export const windowToggleMaximize = () => invoke<null>("window_toggle_maximize");
export const windowStartDrag = () => invoke<null>("window_start_drag");

// Command surface
export interface PreviewFile {
  relPath: string;
  base64: string;
}
export const greet = (name: string) => invoke<string>("greet", { name });
export const defaultBuilders = () => invoke<unknown[]>("default_builders");
export const openPreview = (siteId: string, files: PreviewFile[], path: string | null = null) =>
  invoke<null>("open_preview", { siteId, files, path });

let platform: Promise<string> | undefined;
/** Asked once per run; a host that cannot answer is taken to be the desktop host. */
export function platformKind(): Promise<string> {
  return (platform ??= invoke<string>("platform_kind").catch(() => "desktop"));
}
