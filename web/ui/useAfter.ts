import { useEffect, useState } from "react";

/** True once `ms` have passed since mounting: "Loading…" waits 150 ms so fast screens don't flash. */
export function useAfter(ms: number): boolean {
  const [passed, setPassed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setPassed(true), ms);
    return () => clearTimeout(timer);
  }, [ms]);
  return passed;
}
