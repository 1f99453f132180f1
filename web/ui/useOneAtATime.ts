import { useCallback, useRef, useState } from "react";

export interface OneAtATime {
  /** For rendering: true while a piece of work runs. */
  busy: boolean;
  /** At once, unlike `busy`, which shows only after the next render. */
  running: () => boolean;
  /** Runs `work` unless another is running: a second press while one runs is ignored. */
  run: (work: () => Promise<void>) => Promise<void>;
}

/** One piece of a component's work at a time, such as the save behind a button pressed twice. */
export function useOneAtATime(): OneAtATime {
  const current = useRef(false);
  const [busy, setBusy] = useState(false);
  const running = useCallback(() => current.current, []);
  const run = useCallback(async (work: () => Promise<void>) => {
    if (current.current) return;
    current.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      current.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, running, run };
}
