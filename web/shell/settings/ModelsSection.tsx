// The installed Site Models, with sharing, removal and installing by URL.
export function ModelsSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-models">
      <h2 id="settings-models">Models</h2>
    </section>
  );
}
