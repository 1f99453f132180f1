// Synchronisation: its status, the sync server, conflicts and notices.
export function SyncSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-sync">
      <h2 id="settings-sync">Sync</h2>
    </section>
  );
}
