// The signed-in account, with sign-in and sign-out.
import { Link } from "react-router";
import { openUrl } from "../../host";
import { signOut, useAuthState } from "../../pod";
import { messageOf, showNotification } from "../../storage";
import { Button } from "../../ui";

const LEARN_MORE = "https://solidproject.org/about";

export function AccountSection() {
  const { session } = useAuthState();
  return (
    <section className="settings-section" aria-labelledby="settings-account">
      <h2 id="settings-account">Account</h2>
      {session ? (
        <div className="settings-line">
          <p>
            Signed in as <code>{session.webId}</code>
          </p>
          <Button
            onClick={() =>
              void signOut().catch((err) =>
                showNotification("Couldn't sign out", { description: messageOf(err), destructive: true, long: true }),
              )
            }
          >
            Sign Out
          </Button>
        </div>
      ) : (
        <div className="settings-line">
          <p>No account logged in.</p>
          <div className="actions">
            <Link className="button primary" to="/login">
              Sign In
            </Link>
            <a
              href={LEARN_MORE}
              onClick={(e) => {
                // The system browser opens it; the app's window stays on the app.
                e.preventDefault();
                void openUrl(LEARN_MORE).catch(() => undefined);
              }}
            >
              Learn more
            </a>
          </div>
        </div>
      )}
    </section>
  );
}
