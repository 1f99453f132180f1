// Runs a builder's entry module in a hidden sandboxed frame and its worker.
import { frameDocument } from "./frame";

/** What the sandbox reported: the builder's error text, a worker failure, or the time-out. */
export class BuilderRunError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BuilderRunError";
  }
}

export interface SandboxRun {
  /** The entry module's text. */
  source: string;
  /** The build graph. */
  doc: unknown;
  timeoutMs?: number;
  /** An expression of our own run in the frame before it reports ready; diagnostics only. */
  preamble?: string;
  onProbes?: (message: unknown) => void;
}

export type RunBuilderSandbox = (run: SandboxRun) => Promise<unknown>;

type FrameMessage = { type?: unknown; result?: unknown; error?: unknown };

export function runBuilderSandbox({
  source,
  doc,
  timeoutMs = 10_000,
  preamble = "",
  onProbes = () => {},
}: SandboxRun): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const frame = document.createElement("iframe");
    // Scripts only, in an opaque origin: no same-origin access, forms, pop-ups or top navigation.
    frame.setAttribute("sandbox", "allow-scripts");
    frame.style.display = "none";
    let asked = false;
    let finished = false;

    const finish = (settle: () => void) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      window.removeEventListener("message", onMessage);
      // Removing the frame ends its worker.
      frame.remove();
      settle();
    };

    const onMessage = (event: MessageEvent) => {
      // Only this run's own frame: other frames, other runs and the page itself are ignored.
      if (frame.contentWindow === null || event.source !== frame.contentWindow) return;
      const message = event.data as FrameMessage | null;
      if (typeof message !== "object" || message === null) return;
      switch (message.type) {
        case "ready":
          if (asked) return;
          asked = true;
          frame.contentWindow.postMessage({ type: "run", source, doc }, "*");
          return;
        case "probes":
          try {
            onProbes(message);
          } catch (err) {
            console.warn("[build] probes handler failed", err);
          }
          return;
        case "result":
          return finish(() => resolve(message.result));
        case "error":
          return finish(() => reject(new BuilderRunError(String(message.error))));
      }
    };

    window.addEventListener("message", onMessage);
    // Started before the frame exists, so the limit includes loading the module.
    const timer = setTimeout(
      () => finish(() => reject(new BuilderRunError(`build timed out after ${timeoutMs / 1000}s`))),
      timeoutMs,
    );
    frame.srcdoc = frameDocument(preamble);
    document.body.append(frame);
  });
}
