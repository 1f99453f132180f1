// Plays the user's browser through the Solid server's login and consent pages
// over plain HTTP with a cookie jar, ending at the application's redirect URI.
// Shared by the web integration tests and the application tests.

class CookieJar {
  #cookies = new Map();
  header() {
    return [...this.#cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  }
  take(res) {
    for (const line of res.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const eq = pair.indexOf('=');
      this.#cookies.set(pair.slice(0, eq).trim(), pair.slice(eq + 1).trim());
    }
  }
}

export class OidcBrowser {
  #jar = new CookieJar();
  /** `account`: the server's `base`, and the `email`, `password` and `webId` to sign in with. */
  constructor(account) {
    this.account = account;
  }

  async #request(url, init = {}) {
    const headers = new Headers(init.headers);
    headers.set('Cookie', this.#jar.header());
    const res = await fetch(url, { ...init, headers, redirect: 'manual' });
    this.#jar.take(res);
    return res;
  }

  // GETs and follows redirects until the redirect URI, which it then visits as
  // a browser would (that is what reaches the application), or a page.
  async #follow(url, redirectUri) {
    for (let hops = 0; hops < 20; hops++) {
      if (url.startsWith(redirectUri)) {
        // A custom-scheme redirect goes to the operating system, not to a listener.
        if (url.startsWith('http')) {
          const res = await fetch(url);
          await res.body?.cancel();
        }
        return url;
      }
      const res = await this.#request(url, { headers: { Accept: 'text/html' } });
      const location = res.headers.get('location');
      await res.body?.cancel();
      if (res.status < 300 || res.status >= 400 || !location) return url;
      url = new URL(location, url).toString();
    }
    throw new Error('too many redirects');
  }

  async #postJson(path, body) {
    const res = await this.#request(new URL(path, this.account.base).toString(), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${path}: ${res.status} ${text}`);
    return JSON.parse(text).location;
  }

  /** Signs in, picks the WebID and consents; answers the redirect URL reached. */
  async authorize(authorizationUrl) {
    const redirectUri = new URL(authorizationUrl).searchParams.get('redirect_uri');
    if (!redirectUri) throw new Error(`no redirect_uri in ${authorizationUrl}`);
    await this.#follow(authorizationUrl, redirectUri);
    const afterLogin = await this.#postJson('.account/login/password/', {
      email: this.account.email,
      password: this.account.password,
      remember: true,
    });
    await this.#follow(afterLogin, redirectUri);
    const afterPick = await this.#postJson('.account/oidc/pick-webid/', { webId: this.account.webId });
    await this.#follow(afterPick, redirectUri);
    const afterConsent = await this.#postJson('.account/oidc/consent/', { remember: true });
    const reached = await this.#follow(afterConsent, redirectUri);
    if (!reached.startsWith(redirectUri)) throw new Error(`the consent ended at ${reached}, not the redirect URI`);
    return reached;
  }
}
