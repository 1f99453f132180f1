// The items of one type of the active site.
import { useParams } from "react-router";
import { BackLink } from "../../ui";

export function TypeList() {
  const { siteId = "", type = "" } = useParams();
  return (
    <section className="screen" aria-labelledby="type-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}/content`}>Content</BackLink>
      <header className="screen-header">
        <h1 id="type-title">{type}</h1>
      </header>
    </section>
  );
}
