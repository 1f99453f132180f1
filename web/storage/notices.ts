// Background failures become notices (the newest 50, newest first) and, except
// for "retrying", notifications; they never interrupt what the user is doing.
import { setStorageState, storageState, type NoticeLevel } from "./state";

const KEEP = 50;
const SHORT_MS = 5000;
// Failures of long work, and texts too long to read in five seconds.
const LONG_MS = 8000;
const LONG_TEXT = 90;

export interface Notification {
  title: string;
  description?: string;
  variant: "default" | "destructive";
  duration: number;
}

export type Notify = (n: Notification) => void;

let nextId = 1;
let notify: Notify = () => {};

/** Where notices are shown as notifications (the shell's notification area). */
export function setNotify(fn: Notify): void {
  notify = fn;
}

function tell(title: string, variant: Notification["variant"], description?: string, long = false): void {
  const duration = long || title.length + (description?.length ?? 0) > LONG_TEXT ? LONG_MS : SHORT_MS;
  try {
    notify(description === undefined ? { title, variant, duration } : { title, description, variant, duration });
  } catch (err) {
    console.warn("[storage] notification failed", err);
  }
}

export function addNotice(level: NoticeLevel, message: string): void {
  const notice = { id: nextId++, level, message, at: new Date().toISOString() };
  setStorageState({ syncNotices: [notice, ...storageState().syncNotices].slice(0, KEEP) });
  if (level !== "retrying") tell(message, level === "error" ? "destructive" : "default");
}

/** The Settings screen's "Clear". */
export function clearNotices(): void {
  setStorageState({ syncNotices: [] });
}

/**
 * Shown to the user without a notice of its own (site removals, model updates
 * and the like); `long` keeps it up for the failure of a long operation.
 */
export function showNotification(title: string, options: { description?: string; destructive?: boolean; long?: boolean } = {}): void {
  tell(title, options.destructive ? "destructive" : "default", options.description, options.long);
}

export function statusOf(err: unknown): number | undefined {
  const status = (err as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : undefined;
}

/** A failure's own text: the message of an error (or of anything carrying one), else the value as text. */
export function messageOf(err: unknown): string {
  return typeof err === "object" && err !== null && "message" in err
    ? String((err as { message?: unknown }).message ?? "")
    : String(err);
}

/**
 * An error as notices word it: its message, then its status and name in
 * parentheses where the message does not hold them already ("Error" and
 * "{Word}Error" names say nothing and are left out).
 */
export function errorText(err: unknown): string {
  const message = messageOf(err);
  const extras: string[] = [];
  const status = statusOf(err);
  if (status !== undefined && !message.includes(String(status))) extras.push(String(status));
  const name = (err as { name?: unknown } | null)?.name;
  if (typeof name === "string" && name !== "" && !/^(?:[A-Z][a-z]*)?Error$/.test(name) && !message.includes(name)) {
    extras.push(name);
  }
  if (extras.length === 0) return message;
  return message ? `${message} (${extras.join(" ")})` : extras.join(" ");
}
