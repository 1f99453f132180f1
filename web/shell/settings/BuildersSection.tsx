// Suggested and installed builders: install, share, remove, publish, register a folder.
export function BuildersSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-builders">
      <h2 id="settings-builders">Builders</h2>
    </section>
  );
}
