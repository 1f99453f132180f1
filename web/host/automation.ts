import { emit, invoke, listen } from "./bridge";

type Automation = { invoke: typeof invoke; listen: typeof listen; emit: typeof emit } & Record<string, unknown>;

declare global {
  interface Window {
    /** Entry for application tests and automation (WebDriver scripts run in the page's own world). */
    __kelvane?: Readonly<Automation>;
  }
}

/** `layers`: what scripts may reach beside the host, e.g. the content layer; the page can reach it all anyway. */
export function exposeAutomation(layers: Record<string, unknown> = {}): void {
  window.__kelvane = Object.freeze({ ...layers, invoke, listen, emit });
}
