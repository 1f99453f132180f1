// The application's version, with the manual update check.
import { useRef, useState } from "react";
import { useStorageState } from "../../storage";
import { usePlatformKind } from "../../ui";
import { manualUpdateCheck } from "../appUpdates";

export function VersionLine({ version }: { version: string | undefined }) {
  const { config } = useStorageState();
  const platform = usePlatformKind();
  const [checking, setChecking] = useState(false);
  const running = useRef(false);
  const tk = config?.tk;

  async function check(): Promise<void> {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    try {
      await manualUpdateCheck();
    } finally {
      running.current = false;
      setChecking(false);
    }
  }

  return (
    <p className="settings-version muted">
      {version !== undefined && `v${version}`}
      {typeof tk === "string" && tk !== "" && ` • ${tk}`}
      {platform === "desktop" && (
        <button type="button" className="link-button" disabled={checking} onClick={() => void check()}>
          {checking ? "Checking…" : "Check for updates"}
        </button>
      )}
    </p>
  );
}
