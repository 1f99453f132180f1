// On a type's list: a word when the site's builder predates that type.
import { useEffect, useState } from "react";
import { Link } from "react-router";
import { useSite } from "../../content";
import { typesBuilderPredates } from "../flow/compatibility";

export function BuilderNotice({ siteId, typeId, plural }: { siteId: string; typeId: string; plural: string }) {
  const { site } = useSite(siteId);
  const [predated, setPredated] = useState<ReadonlySet<string>>(new Set());
  const builder = site?.builder;
  const pin = site?.builderIntegrity;
  const version = site?.ontologyVersion;
  useEffect(() => {
    let live = true;
    if (!site) return;
    typesBuilderPredates(site).then(
      (types) => live && setPredated(types),
      // A builder that can't be loaded says nothing here; the Build screen tells why.
      () => live && setPredated(new Set()),
    );
    return () => {
      live = false;
    };
  }, [builder, pin, version, site === undefined]);
  if (!predated.has(typeId)) return null;
  return (
    <p className="notice" role="note">
      Your builder doesn't publish {plural} yet — <Link to={`/sites/${encodeURIComponent(siteId)}/build`}>check for a builder update</Link>.
    </p>
  );
}
