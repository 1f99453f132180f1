// The application's version, with the manual update check.
export function VersionLine() {
  return <p className="settings-version muted" />;
}
