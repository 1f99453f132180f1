// The content overview of a site: one row per type, and JSON-LD import.
import { useParams } from "react-router";
import { BackLink } from "../../ui";

export function ContentOverview() {
  const { siteId = "" } = useParams();
  return (
    <section className="screen" aria-labelledby="content-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}`}>Overview</BackLink>
      <header className="screen-header">
        <h1 id="content-title">Content</h1>
      </header>
    </section>
  );
}
