// Every /sites/[id]/… screen shares this layout; the shell makes the routed
// site the active one.
import { Outlet } from "react-router";

export function SiteLayout() {
  return <Outlet />;
}
