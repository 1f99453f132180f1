// The application signed in to a Solid server on loopback through its own
// sign-in path: the login screen, the host's loopback redirect listener and
// its opener, which hands the authorization URL to the desktop's default
// browser. That browser is a desktop entry in the test's data folder whose
// command writes the URL to a file; the test reads it there and plays the
// browser through the server's pages (OidcBrowser), ending at the listener.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { sleep, startWithModelHost } from './harness.mjs';
import { OidcBrowser } from '../shared/oidc-browser.mjs';
import { startSolidServer } from './solid-server.mjs';

const ENTRY = 'kelvane-test-browser.desktop';

/**
 * Registers the default browser for http and https in `dataHome` (the
 * application's XDG_DATA_HOME); `nextUrl` waits for the next URL it is given.
 */
export function installTestBrowser(dataHome) {
  // The paths go into a shell script and a desktop entry's command line unescaped.
  if (!/^[\w./-]+$/.test(dataHome)) throw new Error(`unusable data folder for the test browser: ${dataHome}`);
  const applications = join(dataHome, 'applications');
  mkdirSync(applications, { recursive: true });
  const urls = join(dataHome, 'opened-urls.txt');
  const script = join(dataHome, 'test-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${urls}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(applications, ENTRY),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test browser',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(applications, 'mimeapps.list'),
    `[Default Applications]\nx-scheme-handler/http=${ENTRY}\nx-scheme-handler/https=${ENTRY}\n`,
  );
  let seen = 0;
  const opened = () => (existsSync(urls) ? readFileSync(urls, 'utf8').split('\n').filter(Boolean) : []);
  return {
    opened,
    async nextUrl(ms = 15000) {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        const all = opened();
        if (all.length > seen) return all[seen++];
        await sleep(100);
      }
      throw new Error('the application opened no URL in the browser');
    },
  };
}

/**
 * Signs the application in to `account`'s server through the login screen, as
 * the user would; `browser` is the one installTestBrowser registered.
 */
export async function signIn(session, browser, account) {
  await session.run(`history.pushState(null, '', '/login'); dispatchEvent(new PopStateEvent('popstate'));`);
  await session.clickNamed('button', 'Use a different provider');
  await session.type('input[type="url"]', account.base);
  await session.clickNamed('button', 'Continue');
  await new OidcBrowser(account).authorize(await browser.nextUrl());
  const state = await session.waitFor(async () => {
    const { ok } = await session.run('const { auth } = window.__kelvane; return { webId: auth.webId(), error: auth.loginError() };');
    return ok && (ok.webId || ok.error) ? ok : null;
  }, 'the sign-in to finish', 30000);
  if (state.error) throw new Error(`sign-in failed: ${state.error}`);
  if (state.webId !== account.webId) throw new Error(`signed in as ${state.webId}, not ${account.webId}`);
}

/**
 * The application (with the model host) and a Solid server with one account,
 * the test browser installed before the application starts. `signIn()` signs
 * the session in; `stop` ends them all. `settings`: more KELVANE_* variables.
 */
export async function startWithPod({ settings = {} } = {}) {
  const solid = await startSolidServer();
  let browser;
  let app;
  try {
    app = await startWithModelHost(undefined, {
      settings: {
        // Signed in, the stores replicate through the sync server. None runs
        // here: a loopback port that refuses leaves them working locally and
        // mirroring to the pod, and keeps the default server's address unused.
        KELVANE_SYNC_SERVER: 'http://127.0.0.1:9',
        ...settings,
      },
      beforeLaunch: (driver) => {
        browser = installTestBrowser(driver.dataHome);
      },
    });
  } catch (err) {
    await solid.stop();
    throw err;
  }
  return {
    app,
    solid,
    account: solid.account,
    browser,
    signIn: () => signIn(app.session, browser, solid.account),
    async stop() {
      await app.stop();
      await solid.stop();
    },
  };
}
