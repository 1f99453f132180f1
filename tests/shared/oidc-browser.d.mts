// Types of oidc-browser.mjs, for the web tests that import it.

export interface OidcAccount {
  /** The Solid server's base URL, ending in "/". */
  base: string;
  email: string;
  password: string;
  webId: string;
}

export class OidcBrowser {
  constructor(account: OidcAccount);
  /** Signs in, picks the WebID and consents; answers the redirect URL reached, or fails. */
  authorize(authorizationUrl: string): Promise<string>;
}
