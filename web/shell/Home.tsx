import { useEffect, useState } from "react";
import { Link } from "react-router";
import { appVersion } from "../host";

// Placeholder home until the Sites screen lands.
export function Home() {
  const [version, setVersion] = useState<string>();
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => {}, // no version line rather than an error on the first screen
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="home" aria-labelledby="home-title">
      <h1 id="home-title">Kelvane</h1>
      <Link className="button primary" to="/new">
        New site
      </Link>
      {version && <p className="home-version">Version {version}</p>}
    </section>
  );
}
