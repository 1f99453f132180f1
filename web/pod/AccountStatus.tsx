// The account lines of the settings screen: who is signed in, or a way to sign in.
import { Link } from "react-router";
import { signOut } from "./auth";
import { useAuthState } from "./authState";

export function AccountStatus() {
  const { session } = useAuthState();
  if (!session) {
    return (
      <div className="account-status">
        <p>No account logged in.</p>
        <Link to="/login">Sign In</Link>
      </div>
    );
  }
  return (
    <div className="account-status">
      <p>
        Signed in as <span className="account-webid">{session.webId}</span>
      </p>
      <button
        type="button"
        onClick={() => signOut().catch((err) => console.error("[auth] sign-out failed", err))}
      >
        Sign Out
      </button>
    </div>
  );
}
