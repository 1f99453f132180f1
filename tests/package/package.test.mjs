// Installs the built .deb on this machine (as root, through sudo otherwise),
// runs the installed executable from / with fresh home and data folders, opens
// a link the way the desktop does (xdg-open), and removes the package again,
// also when a test fails. `./dev.sh test` builds the package first.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

const packageDir = resolve(process.env.KELVANE_PACKAGE_DIR ?? 'build/package');
// The development build, made apart from the package's own.
const devBinary = resolve(process.env.KELVANE_DEV_BINARY ?? 'build/kelvane');
const source = new URL('../../', import.meta.url);
// The harness launches what KELVANE_BINARY names, read when it loads.
process.env.KELVANE_BINARY = '/usr/bin/kelvane';
const { sleep, startDriver } = await import('../app/harness.mjs');

const ENTRY = 'com.kelvane.app.desktop';
const ENTRY_PATH = `/usr/share/applications/${ENTRY}`;
const LAUNCH_LINK = 'kelvane://install?ontology=https%3A%2F%2F127.0.0.1%3A9%2Fm.json';
const LATER_LINK = 'kelvane://install?builder=https%3A%2F%2F127.0.0.1%3A9%2Fb.json';
const INSTALLED_FILES = [
  '/usr/bin/kelvane',
  ENTRY_PATH,
  '/usr/share/icons/hicolor/scalable/apps/com.kelvane.app.svg',
  '/usr/share/icons/hicolor/48x48/apps/com.kelvane.app.png',
  '/usr/share/icons/hicolor/128x128/apps/com.kelvane.app.png',
  '/usr/share/icons/hicolor/256x256/apps/com.kelvane.app.png',
];

const projectVersion = readFileSync(new URL('CMakeLists.txt', source), 'utf8').match(/project\(kelvane VERSION ([\d.]+)/)[1];
const run = (cmd, args, options = {}) => execFileSync(cmd, args, { encoding: 'utf8', ...options });
const asRoot = (cmd, args) =>
  process.getuid() === 0
    ? run(cmd, args, { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } })
    : run('sudo', ['env', 'DEBIAN_FRONTEND=noninteractive', cmd, ...args]);
const installed = () =>
  spawnSync('dpkg-query', ['-W', '-f=${Status}', 'kelvane'], { encoding: 'utf8' }).stdout.includes('install ok installed');
// The keys of a desktop entry's main group.
function desktopEntry(path) {
  const keys = {};
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const m = line.match(/^([A-Za-z]+)=(.*)$/);
    if (m) keys[m[1]] = m[2];
  }
  return keys;
}
function pngSize(path) {
  const png = readFileSync(path);
  assert.equal(png.subarray(1, 4).toString(), 'PNG', path);
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

const debs = existsSync(packageDir) ? readdirSync(packageDir).filter((f) => /^kelvane_.*\.deb$/.test(f)) : [];
const deb = join(packageDir, debs[0] ?? 'kelvane.deb');
const arch = run('uname', ['-m']).trim();
const archive = join(packageDir, `kelvane-${projectVersion}-linux-${arch}.zst`);

// No desktop environment: xdg-open takes its generic path, the desktop entry's
// Exec, and no browser stands in when that fails. A fresh home and system folders.
for (const name of ['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'WAYLAND_DISPLAY'])
  delete process.env[name];
const home = mkdtempSync(join(tmpdir(), 'kelvane-package-'));
const freshHome = {
  HOME: home,
  XDG_CACHE_HOME: join(home, 'cache'),
  XDG_DATA_DIRS: '/usr/local/share:/usr/share',
  XDG_CONFIG_DIRS: '/etc/xdg',
  BROWSER: 'false',
};
const freshUser = (dataHome) => ({ ...process.env, ...freshHome, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') });

let installedHere = false;
before(() => {
  assert.equal(debs.length, 1, `one kelvane_*.deb in ${packageDir} (found: ${debs.join(', ') || 'none'}); run ./dev.sh package`);
  // The test removes what it installs: a copy installed before it belongs to someone.
  assert.ok(!installed(), 'kelvane is installed on this machine already; remove it before running this test');
  installedHere = true;
  asRoot('apt-get', ['install', '-y', '-qq', '--no-install-recommends', deb]);
});
after(() => {
  if (installedHere && installed()) asRoot('apt-get', ['remove', '-y', '-qq', 'kelvane']);
  rmSync(home, { recursive: true, force: true });
});

describe('the package', () => {
  test('holds the executable, the desktop entry and the icons, and nothing more', () => {
    const files = run('dpkg', ['-L', 'kelvane']).split('\n').filter((p) => p && !statSync(p).isDirectory());
    assert.deepEqual(files.sort(), [...INSTALLED_FILES].sort());
    for (const size of [48, 128, 256])
      assert.deepEqual(pngSize(`/usr/share/icons/hicolor/${size}x${size}/apps/com.kelvane.app.png`), [size, size]);
  });

  test('carries the project version, its metadata and the libraries the executable links', () => {
    const field = (name) => run('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'kelvane');
    assert.equal(field('Version'), projectVersion);
    assert.equal(field('Architecture'), run('dpkg', ['--print-architecture']).trim());
    assert.equal(field('Section'), 'web');
    assert.equal(field('Homepage'), 'https://kelvane.app');
    assert.match(field('Maintainer'), /<[^@>]+@[^>]+>/);
    const depends = field('Depends');
    for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libzstd1', 'libc6'])
      assert.match(depends, new RegExp(`(^|, )${lib.replace(/[.+]/g, '\\$&')}( |,|$)`), `${lib} in ${depends}`);
  });

  test('installs a valid desktop entry that opens kelvane: links', () => {
    run('desktop-file-validate', [ENTRY_PATH]);
    const keys = desktopEntry(ENTRY_PATH);
    assert.equal(keys.Name, 'Kelvane');
    assert.equal(keys.Exec, 'kelvane %u');
    assert.equal(keys.Icon, 'com.kelvane.app');
    assert.equal(keys.MimeType, 'x-scheme-handler/kelvane;');
    assert.equal(keys.NoDisplay, undefined);
    // The desktop-file-utils trigger indexed it.
    assert.match(readFileSync('/usr/share/applications/mimeinfo.cache', 'utf8'), /^x-scheme-handler\/kelvane=com\.kelvane\.app\.desktop;/m);
  });

  test('is the default handler of kelvane: links for a new user', () => {
    const dataHome = mkdtempSync(join(home, 'data-'));
    const answer = run('xdg-mime', ['query', 'default', 'x-scheme-handler/kelvane'], { env: freshUser(dataHome) });
    assert.equal(answer.trim(), ENTRY);
  });

  test('the update archive is the packaged executable compressed with zstd', () => {
    const compressed = readFileSync(archive);
    assert.equal(compressed.readUInt32LE(0), 0xfd2fb528, 'a zstd frame');
    const executable = execFileSync('zstd', ['-d', '-c', archive], { maxBuffer: 1 << 30 });
    assert.ok(executable.equals(readFileSync('/usr/bin/kelvane')), 'the same bytes as /usr/bin/kelvane');
  });
});

describe('the installed application', () => {
  let driver, s;
  before(async () => {
    // Nothing from the source tree: started from /, with a home of its own.
    process.chdir('/');
    driver = await startDriver(freshHome);
    s = await driver.session([LAUNCH_LINK]);
  });
  after(async () => {
    await s?.close();
    await driver?.stop();
  });

  test('shows the embedded page and opens its launch link on the Install screen', async () => {
    assert.match(await s.url(), /^app:\/\/kelvane\//);
    await s.waitFor(async () => (await s.run('return location.pathname + location.search;')).ok?.startsWith('/install'), 'the Install screen');
    await s.find('#install-title');
  });

  test('leaves the links to the installed entry: it writes no entry of its own', () => {
    const applications = join(driver.dataHome, 'applications');
    assert.deepEqual(existsSync(applications) ? readdirSync(applications) : [], []);
  });

  test('its window belongs to the desktop entry (StartupWMClass)', () => {
    const tree = run('xwininfo', ['-root', '-tree']);
    const classes = [...tree.matchAll(/"Kelvane": \("([^"]*)" "([^"]*)"\)/g)].map((m) => m.slice(1));
    assert.ok(classes.length > 0, `a Kelvane window in\n${tree}`);
    assert.ok(classes.every(([instance]) => instance === desktopEntry(ENTRY_PATH).StartupWMClass), JSON.stringify(classes));
  });

  test('a link opened through xdg-open reaches the running instance', async () => {
    await s.run(`window.__links = []; await window.__kelvane.listen('deep-link://new-url', (p) => window.__links.push(...p));`);
    // xdg-open runs the entry's Exec, a second kelvane that hands the link to
    // the first over the session bus and ends.
    const opened = spawnSync('xdg-open', [LATER_LINK], { env: driver.env, encoding: 'utf8', timeout: 30000 });
    assert.equal(opened.status, 0, `xdg-open: ${opened.stderr}`);
    const links = await s.waitFor(() => s.execute('return window.__links.length ? window.__links : null;'), 'the link');
    assert.deepEqual(links, [LATER_LINK]);
    await s.waitFor(
      async () => (await s.run('return location.search;')).ok === '?builder=' + encodeURIComponent('https://127.0.0.1:9/b.json'),
      'the builder link on the Install screen',
    );
    assert.equal(driver.applications().length, 1, 'one running instance');
  });
});

describe('the installed updater', () => {
  // The package is built without the test option: the environment chooses
  // neither the endpoint nor the key. Its https requests go to a loopback
  // proxy that only notes where they were headed, so nothing leaves the machine.
  const SHIPPED_ENDPOINT = 'https://releases.kelvane.app/latest.json';
  let driver, s, releaseHost, proxy;
  const asked = [];
  const tunnels = [];
  const listening = (server) =>
    new Promise((done) => server.listen(0, '127.0.0.1', () => done(`http://127.0.0.1:${server.address().port}`)));
  before(async () => {
    releaseHost = createServer((req, res) => {
      asked.push(req.url);
      res.writeHead(404).end();
    });
    proxy = createServer((req, res) => {
      tunnels.push(req.url);
      res.writeHead(403).end();
    });
    proxy.on('connect', (req, socket) => {
      tunnels.push(req.url);
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
    });
    const releases = await listening(releaseHost);
    const proxyUrl = await listening(proxy);
    process.chdir('/');
    driver = await startDriver({
      ...freshHome,
      KELVANE_UPDATE_ENDPOINT: `${releases}/latest.json`,
      KELVANE_UPDATE_PUBKEY: Buffer.from('not a key').toString('base64'),
      https_proxy: proxyUrl,
      HTTPS_PROXY: proxyUrl,
      no_proxy: '',
      NO_PROXY: '',
    });
    s = await driver.session();
  });
  after(async () => {
    await s?.close();
    await driver?.stop();
    releaseHost?.close();
    proxy?.close();
  });

  test('asks the shipped endpoint with the shipped key, whatever the environment says', async () => {
    const answer = await s.invoke('updater_check');
    // The shipped key was read (another would fail before any request), and the
    // request went to the shipped address, never to the one in the environment.
    assert.ok(answer.error?.startsWith(`Couldn't download the update feed from ${SHIPPED_ENDPOINT}: `), JSON.stringify(answer));
    assert.ok(tunnels.includes('releases.kelvane.app:443'), JSON.stringify(tunnels));
    assert.deepEqual(asked, []);
  });
});

describe('a build started beside the installed package', () => {
  test('still writes its own entry, and leaves the default handler to the package', async (t) => {
    if (!existsSync(devBinary)) return t.skip(`no build at ${devBinary}`);
    const dataHome = mkdtempSync(join(home, 'dev-'));
    const env = { ...freshUser(dataHome), KELVANE_INSTANCE_ID: `com.kelvane.packagetest.p${process.pid}` };
    const app = spawn(devBinary, [], { env, stdio: 'ignore' });
    const entry = join(dataHome, 'applications', 'kelvane.desktop');
    try {
      for (let i = 0; i < 300 && !existsSync(entry) && app.exitCode === null; i++) await sleep(100);
      assert.ok(existsSync(entry), 'the build wrote its entry');
      assert.ok(desktopEntry(entry).Exec.includes(devBinary), desktopEntry(entry).Exec);
    } finally {
      const ended = new Promise((r) => (app.exitCode !== null ? r() : app.on('exit', r)));
      app.kill('SIGTERM');
      if ((await Promise.race([ended.then(() => 'ended'), sleep(15000)])) !== 'ended') app.kill('SIGKILL');
    }
    assert.equal(run('xdg-mime', ['query', 'default', 'x-scheme-handler/kelvane'], { env }).trim(), ENTRY);
  });
});

describe('removing the package', () => {
  test('takes its files away and its link handler from the index', () => {
    asRoot('apt-get', ['remove', '-y', '-qq', 'kelvane']);
    assert.ok(!installed());
    assert.deepEqual(INSTALLED_FILES.filter((f) => existsSync(f)), []);
    const index = '/usr/share/applications/mimeinfo.cache';
    if (existsSync(index)) assert.doesNotMatch(readFileSync(index, 'utf8'), /kelvane/);
  });
});
