// One item of the active site, in view or edit mode.
import { useParams } from "react-router";
import { BackLink } from "../../ui";

export function ItemPage() {
  const { siteId = "", type = "", item = "" } = useParams();
  return (
    <section className="screen" aria-labelledby="item-title">
      <BackLink to={`/sites/${encodeURIComponent(siteId)}/${encodeURIComponent(type)}`}>{type}</BackLink>
      <header className="screen-header">
        <h1 id="item-title">{item}</h1>
      </header>
    </section>
  );
}
