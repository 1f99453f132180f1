// The application's version, with the manual update check.
import { useStorageState } from "../../storage";
import { useOneAtATime, usePlatformKind } from "../../ui";
import { manualUpdateCheck } from "../appUpdates";

export function VersionLine({ version }: { version: string | undefined }) {
  const { config } = useStorageState();
  const platform = usePlatformKind();
  const { busy: checking, run } = useOneAtATime();
  const tk = config?.tk;

  return (
    <p className="settings-version muted">
      {version !== undefined && `v${version}`}
      {typeof tk === "string" && tk !== "" && ` • ${tk}`}
      {platform === "desktop" && (
        <button type="button" className="link-button" disabled={checking} onClick={() => void run(manualUpdateCheck)}>
          {checking ? "Checking…" : "Check for updates"}
        </button>
      )}
    </p>
  );
}
