// The Sites screen: the user's sites, or what to do when there are none.
import { ChevronRight, Settings } from "lucide-react";
import { Link } from "react-router";
import { entryTitle } from "../content";
import { useAuthState } from "../pod";
import { useStorageState } from "../storage";
import type { Doc } from "../store";
import { useAfter } from "../ui";
import { useCompact } from "./layout";

function Welcome({ signedIn }: { signedIn: boolean }) {
  return (
    <div className="empty-state">
      <h2>Welcome to Kelvane</h2>
      <p>
        {signedIn
          ? "Make a site here, or manage your pod in Settings."
          : "Make a site here, or sign in to bring yours from your pod."}
      </p>
      <div className="button-row">
        <Link className="button primary" to="/new">
          Create a Site
        </Link>
        {signedIn ? (
          <Link className="button secondary" to="/settings">
            Settings
          </Link>
        ) : (
          <Link className="button secondary" to="/login">
            Sign In
          </Link>
        )}
      </div>
    </div>
  );
}

export function Home() {
  const { config, settingsReady, syncStatus } = useStorageState();
  const { session } = useAuthState();
  const compact = useCompact();
  const slow = useAfter(150);
  const sites = Array.isArray(config?.sites) ? (config.sites as Doc[]) : [];

  let body;
  // While the stores reopen (a model registered, say) the list read last stays up.
  if (!settingsReady && !config) body = slow && <p className="muted">{syncStatus ? "Contacting the sync server…" : "Loading…"}</p>;
  else if (sites.length === 0) body = <Welcome signedIn={!!session?.isLoggedIn} />;
  else
    body = (
      <ul className="rows" aria-labelledby="home-title">
        {sites.map((site) => (
          <li key={String(site["@id"])} className="row">
            <Link className="row-main row-link" to={`/sites/${encodeURIComponent(String(site["@id"]))}`}>
              <span className="row-text">
                <span className="row-title">{entryTitle(site)}</span>
                {typeof site.ontology === "string" && <span className="row-subtitle">{site.ontology}</span>}
              </span>
              <ChevronRight size={16} aria-hidden="true" />
            </Link>
          </li>
        ))}
      </ul>
    );

  return (
    <section className="screen" aria-labelledby="home-title">
      <header className="screen-header">
        <h1 id="home-title">Sites</h1>
        {compact && (
          <Link className="button secondary" to="/settings">
            <Settings size={16} aria-hidden="true" />
            Settings
          </Link>
        )}
      </header>
      {body}
    </section>
  );
}
