// Every /sites/[id]/… screen: the site with that id is the active site.
import { useEffect } from "react";
import { Outlet, useParams } from "react-router";
import { setActiveSite } from "../storage";

export function SiteLayout() {
  const { siteId = "" } = useParams();
  useEffect(() => {
    void setActiveSite(siteId);
  }, [siteId]);
  return <Outlet />;
}
