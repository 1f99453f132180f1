// Pieces the site overview, the Build screen and the Publish screen share.
import { Link } from "react-router";
import { openUrl } from "../../host";
import { Button } from "../../ui";
import type { BuildMode } from "../sandbox";
import type { FlowView, SiteBuildController } from "../flow/controller";

/** How far the running build or upload has come, read out as it changes. */
export function FlowProgress({ view }: { view: FlowView }) {
  const { progress } = view;
  if (!progress) return null;
  const counted = progress.total !== undefined && progress.done !== undefined;
  return (
    <div className="flow-progress" role="status" aria-live="polite">
      <span>
        {counted
          ? `${progress.step}: ${progress.done!.toLocaleString()} of ${progress.total!.toLocaleString()} files`
          : `${progress.step}…`}
      </span>
      {counted && <progress max={progress.total} value={progress.done} aria-hidden="true" />}
    </div>
  );
}

/** Build, Preview and (when asked) Publish, with the npm fallback after a failed sandboxed build. */
export function FlowActions({
  controller,
  view,
  withPublish,
  npmText,
}: {
  controller: SiteBuildController;
  view: FlowView;
  withPublish: boolean;
  npmText: { signedIn: string; signedOut: string };
}) {
  const blocked = !view.currentBuilder || view.publishing || view.needsPublishedBuilder;
  const run = (mode: BuildMode) => (view.signedIn ? controller.publish(mode) : controller.build(mode));
  return (
    <div className="actions">
      {view.v2Failed && (
        <Button disabled={view.publishing} onClick={() => void run("v1")}>
          {view.signedIn ? npmText.signedIn : npmText.signedOut}
        </Button>
      )}
      {view.desktop && (
        <Button disabled={blocked} onClick={() => void controller.preview()}>
          Preview
        </Button>
      )}
      <Button kind={withPublish ? "secondary" : "primary"} disabled={blocked} busy={view.building} busyText="Building…" onClick={() => void controller.build()}>
        Build
      </Button>
      {withPublish &&
        (view.signedIn ? (
          <Button
            kind="primary"
            disabled={blocked}
            busy={view.publishing}
            busyText={view.building ? "Building…" : "Publishing…"}
            onClick={() => void controller.publish()}
          >
            Publish
          </Button>
        ) : (
          <Link className="button primary" to="/login">
            Sign in to publish
          </Link>
        ))}
    </div>
  );
}

/** A published address, opened in the system browser. */
export function PublishedLink({ url }: { url: string }) {
  return (
    <a
      href={url}
      onClick={(e) => {
        e.preventDefault();
        void openUrl(url).catch(() => undefined);
      }}
    >
      {url}
    </a>
  );
}
