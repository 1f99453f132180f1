// The Settings screen: what belongs to the application rather than to one site.
// Leaving the site pages clears the active site (the route does that).
import { BackLink } from "../../ui";
import "./settings.css";
import { AccountSection } from "./AccountSection";
import { AgentSection } from "./AgentSection";
import { BuildersSection } from "./BuildersSection";
import { ModelsSection } from "./ModelsSection";
import { SyncSection } from "./SyncSection";
import { VersionLine } from "./VersionLine";

export function SettingsScreen() {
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
      <VersionLine />
    </section>
  );
}
