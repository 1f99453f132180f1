// The updater in the real executable: a copy of it, run from a folder of its
// own, checks a release host on loopback, downloads through the bridge's
// worker-thread answers and events, and replaces itself with the signed update.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startStaticHost } from '../../tools/static-host.mjs';

const root = mkdtempSync(join(tmpdir(), 'kelvane-updater-app-'));
const appDir = join(root, 'app');
const exe = join(appDir, 'kelvane');
mkdirSync(appDir);
copyFileSync(resolve(process.env.KELVANE_BINARY ?? 'build/kelvane'), exe);
// The harness starts whatever KELVANE_BINARY names, so it must be set before it loads.
process.env.KELVANE_BINARY = exe;
const { startDriver } = await import('./harness.mjs');

const platform = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
const NEW_EXE = '#!/bin/sh\necho the new release\n'.repeat(20000);

let driver, host, s, archiveSize;
before(async () => {
  try {
    execFileSync('minisign', ['-v']);
  } catch {
    throw new Error('the minisign program is missing: install the minisign package (./dev.sh build installs it)');
  }
  const site = join(root, 'site');
  mkdirSync(site);
  const keys = join(root, 'keys');
  mkdirSync(keys);
  execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'k.pub'), '-s', join(keys, 'k.key')]);
  const archive = join(site, `kelvane-0.2.0-${platform}.zst`);
  writeFileSync(join(root, 'new'), NEW_EXE);
  execFileSync('zstd', ['-q', '-19', join(root, 'new'), '-o', archive]);
  archiveSize = statSync(archive).size;
  execFileSync('minisign', ['-S', '-s', join(keys, 'k.key'), '-m', archive, '-t', `kelvane 0.2.0 ${platform}`]);
  host = await startStaticHost(site);
  const base = `http://127.0.0.1:${host.port}`;
  writeFileSync(
    join(site, 'latest.json'),
    JSON.stringify({
      version: '0.2.0',
      notes: 'Faster builds',
      pub_date: '2026-12-17T12:00:00Z',
      platforms: {
        [platform]: {
          url: `${base}/kelvane-0.2.0-${platform}.zst`,
          signature: readFileSync(`${archive}.minisig`).toString('base64'),
        },
      },
    }),
  );
  driver = await startDriver({
    KELVANE_UPDATE_ENDPOINT: `${base}/latest.json`,
    KELVANE_UPDATE_PUBKEY: readFileSync(join(keys, 'k.pub')).toString('base64'),
  });
  s = await driver.session();
});
after(async () => {
  await s?.close();
  await driver?.stop();
  await host?.close?.();
  rmSync(root, { recursive: true, force: true });
});

describe('the updater', () => {
  test('checks, downloads with progress events and installs the signed update over the executable', async () => {
    await s.run(`window.__updates = []; await window.__kelvane.listen('updater://download', (p) => window.__updates.push(p));`);
    // The member order as the page sees it (WebDriver's own answer sorts keys).
    const offer = await s.run(`const o = await window.__kelvane.invoke('updater_check'); return o && [Object.keys(o), o];`);
    // The page's own daily check may have installed it already: then nothing newer is offered.
    // A check answers while a download runs, so it may also be installing it right now.
    const downloadedByThePage = (answer) =>
      ['Kelvane is up to date; there is no update to install.', 'An update is being downloaded already.'].includes(answer.error);
    if (offer.ok !== null) {
      const [keys, update] = offer.ok ?? [];
      assert.deepEqual(keys, ['version', 'currentVersion', 'notes', 'date', 'installable'], JSON.stringify(offer));
      assert.equal(update.version, '0.2.0');
      assert.equal(update.installable, true);
    }
    const installed = offer.ok === null ? null : await s.invoke('updater_download_and_install');
    if (installed && !downloadedByThePage(installed)) {
      assert.deepEqual(installed, { ok: null });
      const events = (await s.execute('return window.__updates;'));
      assert.deepEqual(events[0], { event: 'Started', data: { contentLength: archiveSize } });
      assert.deepEqual(events.at(-1), { event: 'Finished' });
      const sum = events.slice(1, -1).reduce((n, e) => n + e.data.chunkLength, 0);
      assert.equal(sum, archiveSize);
    }
    await s.waitFor(() => readFileSync(exe, 'utf8') === NEW_EXE || null, 'the new executable', 30000);
    assert.equal(statSync(exe).mode & 0o777, 0o755);
    // The running process keeps working from the file it was started from.
    assert.match((await s.invoke('greet', { name: 'Ada' })).ok, /Ada/);
  });
});
