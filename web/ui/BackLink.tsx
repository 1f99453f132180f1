import { ChevronLeft } from "lucide-react";
import type { ReactNode } from "react";
import { Link } from "react-router";

/** The link back to the screen a screen was opened from, above its title. */
export function BackLink({ to, children }: { to: string; children: ReactNode }) {
  return (
    <Link className="back-link" to={to}>
      <ChevronLeft size={16} aria-hidden="true" />
      {children}
    </Link>
  );
}
