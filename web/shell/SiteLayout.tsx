// Every /sites/[id]/… screen shares this layout; the shell makes the routed
// site the active one.
import { Outlet } from "react-router";
import { ItemSheets } from "../content";

export function SiteLayout() {
  return (
    <ItemSheets>
      <Outlet />
    </ItemSheets>
  );
}
