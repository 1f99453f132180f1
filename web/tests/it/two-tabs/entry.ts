// A page holding only the session modules, so a Chromium test can drive two
// tabs of them directly (the screens that read the session come later).
import { authFetch, signOut } from "../../../pod/auth";
import { generateKeyPair } from "../../../pod/dpop";
import { listenToOtherWindows, readSession, saveSession } from "../../../pod/sessionCache";

listenToOtherWindows();

let keys: Awaited<ReturnType<typeof generateKeyPair>> | undefined;

const api = {
  async save(clientId: string, accessToken: string) {
    keys ??= await generateKeyPair();
    await saveSession({
      ...keys,
      session: {
        webId: "https://pod.example/alice/profile/card#me",
        accessToken,
        refreshToken: "r",
        issuer: "https://id.example/",
        tokenEndpoint: "https://id.example/token",
        clientId,
        expiresAt: Date.now() + 600_000,
      },
    });
  },
  /** A session of the given grant at `tokenEndpoint` that expires in 30 s. */
  async saveExpiring(tokenEndpoint: string, accessToken: string, refreshToken: string) {
    keys ??= await generateKeyPair();
    await saveSession({
      ...keys,
      session: {
        webId: "https://pod.example/alice/profile/card#me",
        accessToken,
        refreshToken,
        issuer: "http://127.0.0.1/",
        tokenEndpoint,
        clientId: "client-rotating",
        expiresAt: Date.now() + 30_000,
      },
    });
  },
  async tokens() {
    const r = await readSession();
    return r && { accessToken: r.session.accessToken, refreshToken: r.session.refreshToken };
  },
  async read() {
    const r = await readSession();
    return r && { clientId: r.session.clientId, accessToken: r.session.accessToken, extractable: r.keyPair.privateKey.extractable };
  },
  signOut,
  async request(url: string) {
    return authFetch(url).then(
      (res) => `status ${res.status}`,
      (err: Error) => err.message,
    );
  },
};

(window as unknown as { __session: typeof api }).__session = api;
document.title = "ready";
