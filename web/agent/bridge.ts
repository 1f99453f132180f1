// Between the host's agent endpoint and the handler: each forwarded request is
// answered once, and the endpoint is switched back on when the user left it on.
import { invoke, listen } from "../host";
import { handleMessage } from "./handler";
import { failureText, INTERNAL_ERROR, type Outcome } from "./protocol";

export const PREFERENCE_KEY = "driftmark.mcpLocal";

export interface EndpointStatus {
  enabled: boolean;
  port: number;
  running: boolean;
  url: string;
}

interface Forwarded {
  requestId?: unknown;
  message?: unknown;
}

/** Whether the user left the endpoint on; a storage that cannot be read says off. */
export function storedPreference(): boolean {
  try {
    return localStorage.getItem(PREFERENCE_KEY) === "1";
  } catch {
    return false;
  }
}

/** Keeps the choice for the next start, then switches the endpoint; answers the state it now has. */
export async function setEndpointEnabled(enabled: boolean): Promise<boolean> {
  try {
    if (enabled) localStorage.setItem(PREFERENCE_KEY, "1");
    else localStorage.removeItem(PREFERENCE_KEY);
  } catch {
    // The endpoint is still switched; only the next start forgets.
  }
  return invoke<boolean>("mcp_set_enabled", { enabled });
}

export const endpointStatus = () => invoke<EndpointStatus>("mcp_status");

async function outcomeOf(message: unknown): Promise<Outcome | undefined> {
  try {
    return await handleMessage(message);
  } catch (err) {
    // The handler answers every failure itself; this is for its own faults, so the agent need not wait out the time-out.
    return { error: { code: INTERNAL_ERROR, message: failureText(err) } };
  }
}

async function answer(payload: unknown): Promise<void> {
  const { requestId, message } = (payload ?? {}) as Forwarded;
  if (requestId === undefined || requestId === null) return;
  const outcome = await outcomeOf(message);
  if (!outcome) return;
  // A reply that cannot be delivered leaves the agent with the host's time-out.
  await invoke("mcp_reply", { requestId, ...outcome }).catch(() => undefined);
}

let started: Promise<void> | undefined;

/** Once per run; later calls share the first. */
export function startAgentBridge(): Promise<void> {
  return (started ??= (async () => {
    await listen("mcp-request", (payload) => void answer(payload));
    await invoke("mcp_set_enabled", { enabled: storedPreference() }).catch(() => undefined);
  })());
}
