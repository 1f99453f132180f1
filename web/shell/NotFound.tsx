import { Link } from "react-router";

export function NotFound() {
  return (
    <section className="screen" aria-labelledby="not-found-title">
      <header className="screen-header">
        <h1 id="not-found-title">Nothing here</h1>
      </header>
      <p>
        <Link to="/">Home</Link>
      </p>
    </section>
  );
}
