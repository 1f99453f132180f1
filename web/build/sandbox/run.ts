// Runs a builder's entry module in a hidden sandboxed frame and its worker.
import { errorText } from "./errorText";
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

    // The outcome is settled even if tidying up throws: a run that never
    // settles would hold the build screen busy for good.
    const finish = (outcome: { result: unknown } | { error: BuilderRunError }) => {
      if (finished) return;
      finished = true;
      try {
        clearTimeout(timer);
        window.removeEventListener("message", onMessage);
        // Removing the frame ends its worker.
        frame.remove();
      } finally {
        if ("error" in outcome) reject(outcome.error);
        else resolve(outcome.result);
      }
    };

    const onMessage = (event: MessageEvent) => {
      // Only this run's own frame: other frames, other runs and the page itself are ignored.
      if (frame.contentWindow === null || event.source !== frame.contentWindow) return;
      try {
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
            return finish({ result: message.result });
          case "error":
            return finish({ error: new BuilderRunError(errorText(message.error)) });
        }
      } catch (err) {
        console.warn("[build] unreadable message from the builder frame", err);
        finish({ error: new BuilderRunError("the builder's answer could not be read") });
      }
    };

    window.addEventListener("message", onMessage);
    // Started before the frame exists, so the limit includes loading the module.
    const timer = setTimeout(() => finish({ error: new BuilderRunError(`build timed out after ${timeoutMs / 1000}s`) }), timeoutMs);
    frame.srcdoc = frameDocument(preamble);
    document.body.append(frame);
  });
}
