// The page side of the host bridge. Everything crosses as JSON text inside
// document CustomEvents: the host's relay lives in another script world, and
// only strings survive the crossing (objects neither cross nor keep key order).

const INVOKE = "kelvane:invoke";
const REPLY = "kelvane:reply";
const EVENT = "kelvane:event";

type Reply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: unknown };

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export type EventHandler<T = unknown> = (payload: T) => void;

let nextId = 1;
const pending = new Map<number, Pending>();
const handlers = new Map<string, Set<EventHandler>>();
let wired = false;

function parse(detail: unknown): unknown {
  if (typeof detail !== "string") return undefined;
  try {
    return JSON.parse(detail);
  } catch {
    return undefined;
  }
}

function onReply(e: Event): void {
  const reply = parse((e as CustomEvent).detail) as Reply | undefined;
  if (!reply || typeof reply.id !== "number") return;
  const call = pending.get(reply.id);
  if (!call) return;
  pending.delete(reply.id);
  if (reply.ok === true) call.resolve(reply.value);
  else call.reject(new Error(String(reply.error)));
}

function onEvent(e: Event): void {
  const message = parse((e as CustomEvent).detail) as { event?: unknown; payload?: unknown } | undefined;
  if (!message || typeof message.event !== "string") return;
  const set = handlers.get(message.event);
  if (!set) return;
  for (const handler of set) {
    try {
      handler(message.payload);
    } catch (err) {
      console.error(`listener for "${message.event}" failed`, err);
    }
  }
}

// Wired on first use rather than at import, so modules that merely import the
// host still load under Node without a document.
function wire(): void {
  if (wired) return;
  wired = true;
  document.addEventListener(REPLY, onReply);
  document.addEventListener(EVENT, onEvent);
}

/** Calls a host command; resolves with its value or rejects with the host's error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  wire();
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    document.dispatchEvent(new CustomEvent(INVOKE, { detail: JSON.stringify({ id, cmd, args }) }));
  });
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  wire();
  // A wrapper per call, so the same handler listened twice is unlistened once per call.
  const entry: EventHandler = (payload) => handler(payload as T);
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(entry);
  return () => {
    set.delete(entry);
    if (set.size === 0 && handlers.get(event) === set) handlers.delete(event);
  };
}

/** Sends an event through the host, which delivers it to this window's listeners. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>("event_emit", { event, payload: payload ?? null });
}
