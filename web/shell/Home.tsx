import { useEffect, useState } from "react";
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
      {version && <p className="home-version">Version {version}</p>}
    </section>
  );
}
