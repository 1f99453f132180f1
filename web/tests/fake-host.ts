// Stands in for the native relay in happy-dom unit tests: records invokes and
// answers when told to. A real host cannot run inside the unit layer.
import { afterEach, expect } from "vitest";

export interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

const fire = (type: string, detail: unknown) => document.dispatchEvent(new CustomEvent(type, { detail }));

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

export function fakeHost(autoAnswer?: (call: Call, host: FakeHost) => void) {
  const calls: Call[] = [];
  const fake = {
    calls,
    ok: (id: number, value: unknown) => fire("kelvane:reply", JSON.stringify({ id, ok: true, value })),
    fail: (id: number, error: string) => fire("kelvane:reply", JSON.stringify({ id, ok: false, error })),
    send: (event: string, payload: unknown) => fire("kelvane:event", JSON.stringify({ event, payload })),
    stop: () => document.removeEventListener("kelvane:invoke", onInvoke),
  };
  const onInvoke = (e: Event) => {
    const detail = (e as CustomEvent).detail;
    expect(typeof detail).toBe("string");
    const call = JSON.parse(detail) as Call;
    calls.push(call);
    autoAnswer?.(call, fake);
  };
  document.addEventListener("kelvane:invoke", onInvoke);
  stops.push(fake.stop);
  return fake;
}
export type FakeHost = ReturnType<typeof fakeHost>;
