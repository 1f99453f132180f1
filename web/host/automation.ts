import { emit, invoke, listen } from "./bridge";

declare global {
  interface Window {
    /** Entry for application tests and automation (WebDriver scripts run in the page's own world). */
    __kelvane?: { invoke: typeof invoke; listen: typeof listen; emit: typeof emit };
  }
}

export function exposeAutomation(): void {
  window.__kelvane = Object.freeze({ invoke, listen, emit });
}
