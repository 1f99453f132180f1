// The switch for the local agent endpoint and where it listens.
export function AgentSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-agent">
      <h2 id="settings-agent">Agent access</h2>
    </section>
  );
}
