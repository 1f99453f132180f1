// Route "/login": idle (the form), submitting, waiting for the browser.
import { useEffect, useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { openUrl, settings } from "../host";
import { cancelSignIn, signIn } from "./auth";
import { configureAuthHost } from "./authHost";
import { setAuthState, useAuthState } from "./authState";
import "./login.css";

type Phase = "idle" | "submitting" | "waiting";

const EXAMPLE_PROVIDER = "https://solid.example.org";

/** Prefixes "https://" unless the text already names http or https. */
export function issuerFromInput(text: string): string {
  const trimmed = text.trim();
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

export function LoginScreen() {
  const navigate = useNavigate();
  const { loginError } = useAuthState();
  const [phase, setPhase] = useState<Phase>("idle");
  const [ownProvider, setOwnProvider] = useState(true);
  const [providerUrl, setProviderUrl] = useState("");
  const [error, setError] = useState<string | null>(null);

  // Sign-in finishes after the redirect, possibly on another screen's behalf.
  useEffect(() => configureAuthHost({ navigate: (path) => navigate(path) }), [navigate]);

  useEffect(() => {
    if (phase === "waiting" && loginError) setPhase("idle");
  }, [phase, loginError]);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (phase !== "idle") return;
    setError(null);
    setAuthState({ loginError: null });
    setPhase("submitting");
    const issuer = ownProvider ? settings().orlavanIdIssuer : issuerFromInput(providerUrl);
    try {
      await signIn(issuer);
      setPhase("waiting");
    } catch (err) {
      console.error("[auth] sign-in could not start", err);
      setError(err instanceof Error ? err.message : "Login failed");
      setPhase("idle");
    }
  }

  async function cancel() {
    await cancelSignIn();
    setPhase("idle");
    setError(null);
    setAuthState({ loginError: null });
  }

  const alert = error ?? loginError;
  return (
    <section className="login" aria-labelledby="login-title">
      <Link className="login-back" to="/">
        Sites
      </Link>
      <h1 id="login-title">Sign In</h1>
      {phase === "waiting" ? (
        <div className="login-waiting">
          <p role="status">Waiting for browser to complete sign-in…</p>
          <button type="button" onClick={cancel}>
            Cancel
          </button>
        </div>
      ) : (
        // No native validation: a type=url field refuses "pod.example", which
        // the screen itself completes with "https://".
        <form className="login-form" onSubmit={submit} noValidate>
          {ownProvider ? (
            <p>
              Use or create a new account with{" "}
              <a
                href={settings().orlavanIdPage}
                onClick={(e) => {
                  e.preventDefault();
                  openUrl(settings().orlavanIdPage).catch((err) => console.error("[auth] open failed", err));
                }}
              >
                OrlavanID
              </a>
            </p>
          ) : (
            <label className="login-field">
              Solid provider URL
              <input
                className="input"
                type="url"
                required
                placeholder={EXAMPLE_PROVIDER}
                value={providerUrl}
                onChange={(e) => setProviderUrl(e.target.value)}
              />
            </label>
          )}
          <div className="login-buttons">
            <button type="button" className="ghost" onClick={() => setOwnProvider(!ownProvider)}>
              {ownProvider ? "Use a different provider" : "Use OrlavanID"}
            </button>
            <button
              type="submit"
              disabled={phase === "submitting" || (!ownProvider && providerUrl.trim() === "")}
            >
              Continue
            </button>
          </div>
          {alert && (
            <p className="login-alert" role="alert">
              {alert}
            </p>
          )}
        </form>
      )}
    </section>
  );
}
