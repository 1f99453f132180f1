// A site's first screen: its builder, where it is published, and the build,
// preview and publish buttons.
import { Link, useParams } from "react-router";
import { entryTitle, inboxOf, localDateTime, unreadCount, useResponses, type ResponsesState } from "../../content";
import { publishedUrl } from "../../pod";
import { useStorageState } from "../../storage";
import { BackLink } from "../../ui";
import { useSiteBuild } from "../flow/useSiteBuild";
import type { FlowView } from "../flow/controller";
import { FlowActions, FlowProgress, PublishedLink } from "./FlowParts";

function builderDetail(view: FlowView): string {
  if (view.needsPublishedBuilder) return "Desktop only";
  if (view.fetchingBuilder) return "Fetching…";
  if (view.missingBuilder) return "Not installed";
  return view.builderLabel ?? "None";
}

function builderNote(view: FlowView): string | undefined {
  if (view.needsPublishedBuilder) {
    return "This site's builder is a folder on your desktop, which this device can't use. Choose another under Build — built-in builders work everywhere.";
  }
  if (view.builderError) return `Couldn't fetch this site's builder: ${view.builderError}`;
  if (view.missingBuilder && !view.fetchingBuilder) {
    return `This site's builder isn't installed: ${view.missingBuilder}. Add it in Settings, or choose another under Build.`;
  }
  return undefined;
}

function responsesDetail(state: ResponsesState | undefined): string {
  if (state?.error) return "Unavailable";
  if (!state || (state.loading && state.list.length === 0)) return "Loading…";
  return `${unreadCount(state)} unread`;
}

export function SiteOverview() {
  const { siteId = "" } = useParams();
  const { config } = useStorageState();
  const { controller, view, site } = useSiteBuild(siteId);
  const entry = (config?.sites as Record<string, unknown>[] | undefined)?.find((s) => s["@id"] === siteId);
  const base = `/sites/${encodeURIComponent(siteId)}`;
  const published = site && typeof site.publishedAt === "string" ? publishedUrl(site) : undefined;
  const builtAt = localDateTime(site?.builtAt);
  const publishedAt = localDateTime(site?.publishedAt);
  const note = builderNote(view);
  const responses = useResponses(siteId);
  return (
    <section className="screen" aria-labelledby="site-title">
      <BackLink to="/">Sites</BackLink>
      <header className="screen-header">
        <h1 id="site-title">{entry ? entryTitle(entry) : siteId}</h1>
        <FlowActions
          controller={controller}
          view={view}
          withPublish
          npmText={{ signedIn: "Publish with npm", signedOut: "Build with npm" }}
        />
      </header>
      <FlowProgress view={view} />
      <ul className="rows" aria-label="Site">
        <li className="row">
          <span className="row-main">
            <span className="row-title">Builder</span>
            <span className="row-subtitle">{builderDetail(view)}</span>
          </span>
        </li>
        <li className="row">
          <span className="row-main">
            <span className="row-title">Publishing</span>
            <span className="row-subtitle">
              {!view.signedIn ? "Sign in to publish" : published ? (typeof site?.domain === "string" && site.domain) || "Pod" : "Not published"}
            </span>
          </span>
        </li>
        <li className="row">
          {!builtAt ? (
            <Link className="row-main" to={`${base}/build`}>
              <span className="row-title">Not built yet</span>
              <span className="row-subtitle">Choose a builder</span>
            </Link>
          ) : published && publishedAt ? (
            <span className="row-main">
              <span className="row-title">Published {publishedAt}</span>
              <span className="row-subtitle">
                <PublishedLink url={published} />
              </span>
            </span>
          ) : (
            <Link className="row-main" to={`${base}/publish`}>
              <span className="row-title">Built {builtAt}</span>
              <span className="row-subtitle">Not published</span>
            </Link>
          )}
        </li>
        {inboxOf(site) ? (
          <li className="row">
            <Link className="row-main" to={`${base}/responses`}>
              <span className="row-title">Responses</span>
              <span className="row-subtitle">{responsesDetail(responses)}</span>
            </Link>
          </li>
        ) : null}
      </ul>
      {note && <p className="screen-state">{note}</p>}
    </section>
  );
}
