import type { ReactNode } from "react";
import { useAfter } from "../../ui";
import type { Framed } from "./useSite";

/** "Loading…" (after 150 ms) or the failure while a type is framed; else the screen. */
export function Framing({ framed, children }: { framed: Framed; children: () => ReactNode }) {
  const slow = useAfter(150);
  if (framed.state === "loading") return slow ? <p className="muted screen-state">Loading…</p> : null;
  if (framed.state === "failed") return <p className="field-error screen-state">Something went wrong: {framed.message}</p>;
  return <>{children()}</>;
}
