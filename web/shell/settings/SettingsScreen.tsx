// The Settings screen: what belongs to the application rather than to one site.
// Leaving the site pages clears the active site (the route does that).
import { useEffect, useState } from "react";
import { appVersion } from "../../host";
import { BackLink } from "../../ui";
import "./settings.css";
import { AccountSection } from "./AccountSection";
import { AgentSection } from "./AgentSection";
import { BuildersSection } from "./BuildersSection";
import { ModelsSection } from "./ModelsSection";
import { SyncSection } from "./SyncSection";
import { VersionLine } from "./VersionLine";
import "./settings.css";

export function SettingsScreen() {
  // Once per opening of the screen.
  const [version, setVersion] = useState<string>();
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="screen settings-screen" aria-labelledby="settings-title">
      <BackLink to="/">Sites</BackLink>
      <header className="screen-header">
        <h1 id="settings-title">Settings</h1>
      </header>
      <AccountSection />
      <SyncSection />
      <AgentSection />
      <ModelsSection />
      <BuildersSection />
      <VersionLine version={version} />
    </section>
  );
}
