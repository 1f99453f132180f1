import { Link } from "react-router";

export function NotFound() {
  return (
    <section className="home">
      <h1>Nothing here</h1>
      <p className="home-version">
        <Link to="/">Home</Link>
      </p>
    </section>
  );
}
