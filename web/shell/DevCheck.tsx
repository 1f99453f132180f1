// The developer check pages: their tools exist only in development builds.
export function DevCheck({ title }: { title: string }) {
  return (
    <section className="screen" aria-labelledby="dev-title">
      <header className="screen-header">
        <h1 id="dev-title">{title}</h1>
      </header>
      <p>Only available in development builds.</p>
    </section>
  );
}
