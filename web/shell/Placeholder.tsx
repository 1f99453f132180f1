// A screen of the site table whose own work arrives in a later version.
import { BackLink } from "../ui";

export function Placeholder({ title, back, backTo }: { title: string; back: string; backTo: string }) {
  return (
    <section className="screen" aria-labelledby="placeholder-title">
      <BackLink to={backTo}>{back}</BackLink>
      <header className="screen-header">
        <h1 id="placeholder-title">{title}</h1>
      </header>
      <p className="muted">This screen arrives in a later version of Kelvane.</p>
    </section>
  );
}
