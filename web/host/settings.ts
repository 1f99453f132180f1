// Outside addresses the page uses. The host injects them once (read from its
// KELVANE_* environment, so tests can point them at loopback servers); a page
// without a host falls back to the shipped values.

// The one table of settings: the host reads the same file for its KELVANE_* names.
import table from "./settings.json";

export type KelvaneSettings = { [Key in keyof typeof table]: string };

export const DEFAULT_SETTINGS: Readonly<KelvaneSettings> = Object.freeze(
  Object.fromEntries(Object.entries(table).map(([key, { value }]) => [key, value])) as KelvaneSettings,
);

declare global {
  interface Window {
    __KELVANE_SETTINGS__?: Partial<Record<keyof KelvaneSettings, unknown>>;
    __KELVANE_WINDOW__?: { label?: unknown };
  }
}

function injected(): Window["__KELVANE_SETTINGS__"] {
  return typeof window === "undefined" ? undefined : window.__KELVANE_SETTINGS__;
}

/** The settings in force: each injected text value, else its default. */
export function settings(): Readonly<KelvaneSettings> {
  const given = injected();
  if (!given || typeof given !== "object") return DEFAULT_SETTINGS;
  const out = { ...DEFAULT_SETTINGS };
  for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof KelvaneSettings)[]) {
    const value = given[key];
    if (typeof value === "string" && value !== "") out[key] = value;
  }
  return Object.freeze(out);
}

/** Whether the page runs inside the native host (which injects the settings). */
export function isHosted(): boolean {
  const given = injected();
  return given != null && typeof given === "object";
}

/** The label the host gave this window, or undefined when it cannot be read. */
export function windowLabel(): string | undefined {
  const label = typeof window === "undefined" ? undefined : window.__KELVANE_WINDOW__?.label;
  return typeof label === "string" ? label : undefined;
}
