// Where a site's screens open: its title until the overview screens arrive.
import { useParams } from "react-router";
import { useStorageState } from "../storage";
import { BackLink } from "../ui";
import { entryTitle } from "./siteList";

export function SiteOverview() {
  const { siteId = "" } = useParams();
  const { config } = useStorageState();
  const site = (config?.sites as Record<string, unknown>[] | undefined)?.find((s) => s["@id"] === siteId);
  return (
    <section className="screen" aria-labelledby="site-title">
      <BackLink to="/">Sites</BackLink>
      <header className="screen-header">
        <h1 id="site-title">{site ? entryTitle(site) : siteId}</h1>
      </header>
    </section>
  );
}
