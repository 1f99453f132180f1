// A window of the application without its screens: the sign-in state, the
// stores and their policy, driven by Chromium tests through `window.__app`.
import microblog from "../../../../assets/ontologies/microblog/1.0.0/ontology.json";
import { listItems, readSiteList } from "../../../content";
import { initAuth } from "../../../pod/auth";
import { setAuthState } from "../../../pod/authState";
import { dpopProof, generateKeyPair } from "../../../pod/dpop";
import { saveSession } from "../../../pod/sessionCache";
import * as storage from "../../../storage";
import type { Doc } from "../../../store";

const shown: string[] = [];
storage.configureStorage({
  readSiteList,
  listItems,
  modelGraph: (id) => (id === "microblog" ? (microblog as { "@graph": unknown[] })["@graph"] : undefined),
});
storage.setNotify((n) => shown.push(n.title));

interface Grant {
  tokenEndpoint: string;
  issuer: string;
  id: string;
  secret: string;
  webId: string;
}

const api = {
  storage,
  shown,
  /** Signs in with client credentials, the key made and kept here as a real sign-in does. */
  async signIn(grant: Grant): Promise<void> {
    const { keyPair, jwk } = await generateKeyPair();
    const res = await fetch(grant.tokenEndpoint, {
      method: "POST",
      headers: {
        Authorization: `Basic ${btoa(`${encodeURIComponent(grant.id)}:${encodeURIComponent(grant.secret)}`)}`,
        "Content-Type": "application/x-www-form-urlencoded",
        DPoP: await dpopProof(keyPair, jwk, "POST", grant.tokenEndpoint),
      },
      body: "grant_type=client_credentials&scope=webid",
    });
    const token = (await res.json()) as { access_token?: string; expires_in?: number; error?: string };
    if (!token.access_token) throw new Error(`token: ${res.status} ${JSON.stringify(token)}`);
    await saveSession({
      keyPair,
      jwk,
      session: {
        webId: grant.webId,
        accessToken: token.access_token,
        issuer: grant.issuer,
        tokenEndpoint: grant.tokenEndpoint,
        clientId: grant.id,
        expiresAt: Date.now() + (token.expires_in ?? 600) * 1000,
      },
    });
    setAuthState({ session: { webId: grant.webId, isLoggedIn: true } });
  },
  /** Adds a site with its document, as creating one does. */
  async addSite(siteId: string, title: string): Promise<void> {
    const site = await storage.siteStore(siteId, "microblog");
    await site.post({ "@id": siteId, "@type": "Config", title, ontology: "microblog", defaultLanguage: "en", languages: ["en"] });
    const settings = await storage.settingsStore();
    const config = await settings.get("config");
    const entry = { "@id": siteId, title, ontology: "microblog" };
    if (config) await settings.put("config", { _rev: config._rev, sites: [...(config.sites as Doc[]), entry] });
    else await settings.post({ "@id": "config", "@type": "Config", sites: [entry], created: new Date().toISOString() });
  },
  listed(): string[] {
    return ((storage.storageState().config?.sites as Doc[] | undefined) ?? []).map((e) => String(e["@id"]));
  },
  async siteStoreError(siteId: string): Promise<string | null> {
    return storage.siteStore(siteId).then(
      () => null,
      (err: Error) => err.message,
    );
  },
};

(window as unknown as { __app: typeof api }).__app = api;

storage.startStorage();
void initAuth().then(() => {
  document.title = "ready";
});
