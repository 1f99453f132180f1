// Plays the user's browser through the Solid server's login and consent pages
// over plain HTTP with a cookie jar, ending at the app's redirect URI.
import type { PodAccount } from "./solid-server";

export class CookieJar {
  private cookies = new Map<string, string>();
  header(): string {
    return [...this.cookies].map(([k, v]) => `${k}=${v}`).join("; ");
  }
  take(res: Response): void {
    for (const line of res.headers.getSetCookie()) {
      const [pair] = line.split(";");
      const eq = pair.indexOf("=");
      this.cookies.set(pair.slice(0, eq).trim(), pair.slice(eq + 1).trim());
    }
  }
}

export class OidcBrowser {
  readonly jar = new CookieJar();
  constructor(private account: PodAccount) {}

  private async request(url: string, init: RequestInit = {}): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.set("Cookie", this.jar.header());
    const res = await fetch(url, { ...init, headers, redirect: "manual" });
    this.jar.take(res);
    return res;
  }

  /** GETs and follows redirects until the app's redirect URI or a page. */
  private async follow(url: string, redirectUri: string): Promise<string> {
    for (let hops = 0; hops < 20; hops++) {
      if (url.startsWith(redirectUri)) {
        // Reaching the loopback listener is what the real browser does last;
        // a custom-scheme redirect goes to the operating system instead.
        if (url.startsWith("http")) await fetch(url);
        return url;
      }
      const res = await this.request(url, { headers: { Accept: "text/html" } });
      const location = res.headers.get("location");
      if (res.status < 300 || res.status >= 400 || !location) {
        await res.body?.cancel();
        return url;
      }
      url = new URL(location, url).toString();
    }
    throw new Error("too many redirects");
  }

  private async postJson(path: string, body: unknown): Promise<string> {
    const res = await this.request(new URL(path, this.account.base).toString(), {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${path}: ${res.status} ${text}`);
    return (JSON.parse(text) as { location: string }).location;
  }

  /** Signs in, picks the WebID, consents; answers the redirect URL reached. */
  async authorize(authorizationUrl: string): Promise<string> {
    const redirectUri = new URL(authorizationUrl).searchParams.get("redirect_uri")!;
    await this.follow(authorizationUrl, redirectUri);
    const afterLogin = await this.postJson(".account/login/password/", {
      email: this.account.email,
      password: this.account.password,
      remember: true,
    });
    await this.follow(afterLogin, redirectUri);
    const afterPick = await this.postJson(".account/oidc/pick-webid/", { webId: this.account.webId });
    await this.follow(afterPick, redirectUri);
    const afterConsent = await this.postJson(".account/oidc/consent/", { remember: true });
    return this.follow(afterConsent, redirectUri);
  }
}
