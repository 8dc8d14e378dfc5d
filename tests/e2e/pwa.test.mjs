// The offline web delivery in headless Chromium: the service worker, its cache, the reload
// offer, and where nothing may register. Each test serves its own copy of the page (prepared by
// tools/build-pwa) from a small server that can also play the static host's quirks and go
// offline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { ROOT, launch, tmp } from './lib.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8', '.json': 'application/json',
};
const NOT_FOUND_PAGE = '<!doctype html><title>Not found</title><p>This page is not here.</p>';

// A copy of the built page with the offline files prepared for it.
const copies = [];
function preparedCopy() {
  const dir = tmp();
  copies.push(dir);
  cpSync(join(ROOT, 'dist/web'), dir, { recursive: true });
  execFileSync(join(ROOT, 'tools/build-pwa'), [dir], { stdio: 'ignore', env: { ...process.env, PWA_VERSION: '202611131146' } });
  return dir;
}

// The static host: files from `dir`, a login gateway that redirects, HTML answers for paths it
// does not have, and an offline switch that drops every connection.
function host(dir) {
  const state = { offline: false, requests: [] };
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    state.requests.push(path);
    if (state.offline) { req.socket.destroy(); return; }
    if (path === '/gateway') { res.writeHead(302, { Location: '/login.html' }); res.end(); return; }
    if (path === '/login.html') { res.writeHead(200, { 'Content-Type': TYPES['.html'] }); res.end('<!doctype html><title>Sign in</title><h1>Sign in</h1>'); return; }
    if (path === '/html-for-asset.css') { res.writeHead(200, { 'Content-Type': TYPES['.html'] }); res.end(NOT_FOUND_PAGE); return; }
    if (path === '/extra.txt') { res.writeHead(200, { 'Content-Type': TYPES['.txt'] }); res.end('extra'); return; }
    const file = normalize(join(dir, path.endsWith('/') ? path + 'index.html' : path));
    let body;
    try {
      if (!file.startsWith(dir + sep)) throw new Error('outside');
      body = readFileSync(file);
    } catch {
      res.writeHead(404, { 'Content-Type': TYPES['.html'] });
      res.end(NOT_FOUND_PAGE);
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
    res.end(body);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => {
    state.url = `http://127.0.0.1:${server.address().port}/`;
    state.close = () => new Promise((done) => { server.closeAllConnections(); server.close(done); });
    ok(state);
  }));
}

let browser;
before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  for (const dir of copies) rmSync(dir, { recursive: true, force: true });
});

// Opens the page and counts the main frame's navigations after the first.
async function open(url, init) {
  const context = await browser.newContext();
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const seen = { navigations: 0, warnings: [] };
  page.on('console', (m) => { if (m.type() === 'warning') seen.warnings.push(m.text()); });
  await page.goto(url);
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) seen.navigations++; });
  return { context, page, seen };
}

const controlled = (page) => page.waitForFunction(() => !!navigator.serviceWorker.controller, null, { timeout: 20000 });
const cacheNames = (page) => page.evaluate(() => caches.keys());
const cachedPaths = (page, name) => page.evaluate(async (n) => {
  const cache = await caches.open(n);
  return (await cache.keys()).map((r) => new URL(r.url).pathname);
}, name);

test('the head block, the manifest and the icons are as published', async () => {
  const dir = preparedCopy();
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  const block = html.slice(html.indexOf('<!-- pwa-head:start -->'), html.indexOf('<!-- pwa-head:end -->'));
  for (const line of ['<link rel="manifest" href="manifest.webmanifest">', '<meta name="theme-color" content="#0d140f">',
    '<meta name="mobile-web-app-capable" content="yes">', '<meta name="apple-mobile-web-app-capable" content="yes">',
    '<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">',
    '<meta name="apple-mobile-web-app-title" content="Hollmere">',
    '<link rel="icon" type="image/png" sizes="192x192" href="icons/icon-192.png">',
    '<link rel="apple-touch-icon" href="icons/icon-192.png">', '<script src="app.js" defer></script>'])
    assert.ok(block.includes(line), `head block lacks ${line}`);
  assert.match(readFileSync(join(dir, 'sw.js'), 'utf8'), /^const VERSION = '202611131146';$/m);

  const manifest = JSON.parse(readFileSync(join(dir, 'manifest.webmanifest'), 'utf8'));
  assert.deepEqual(manifest, {
    name: 'Hollmere · Character Tool', short_name: 'Hollmere', description: 'Character tool for the Hollmere campaign.',
    start_url: './', scope: './', id: '/quellmar/', display: 'standalone', orientation: 'any',
    background_color: '#0d140f', theme_color: '#0d140f',
    icons: [
      { src: 'icons/icon-192.png', sizes: '192x192', type: 'image/png', purpose: 'any' },
      { src: 'icons/icon-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
      { src: 'icons/maskable-512.png', sizes: '512x512', type: 'image/png', purpose: 'maskable' },
    ],
  });
  for (const { src, sizes } of manifest.icons) {
    const png = readFileSync(join(dir, src));
    assert.equal(png.toString('latin1', 1, 4), 'PNG', src);
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, sizes, src);
  }
});

test('the first install caches the shell without reloading the page, and the sheet then opens offline', async () => {
  const dir = preparedCopy();
  const server = await host(dir);
  const { context, page, seen } = await open(server.url);
  await page.waitForSelector('html[data-ready="true"]');
  // The player starts typing in the create dialog while the worker installs.
  await page.fill('#dialog [data-form="name"]', 'Wren Ashdown');
  await controlled(page);
  await page.waitForTimeout(500);
  assert.equal(seen.navigations, 0, 'the first install reloaded the page');
  assert.equal(await page.inputValue('#dialog [data-form="name"]'), 'Wren Ashdown');
  assert.equal(await page.locator('.pwa-update').count(), 0, 'the first install offered a reload');

  assert.deepEqual(await cacheNames(page), ['quellmar-202611131146']);
  const cached = await cachedPaths(page, 'quellmar-202611131146');
  const scripts = [...readFileSync(join(dir, 'index.html'), 'utf8').matchAll(/<script src="([^"]+)"/g)].map((m) => '/' + m[1]);
  assert.ok(scripts.includes('/sheet.js') && scripts.length > 2, 'the page loads no scripts of its own');
  for (const path of ['/', '/manifest.webmanifest', '/icons/icon-192.png', '/icons/icon-512.png', '/icons/maskable-512.png',
    '/styles.css', '/sheet.wasm', ...scripts])
    assert.ok(cached.includes(path), `${path} is not in the shell cache`);

  server.offline = true;
  for (const path of ['', 'index.html', 'gateway']) {
    await page.goto(server.url + path);
    await page.waitForSelector('html[data-ready="true"]', { timeout: 20000 });
    assert.equal(await page.title(), 'New character · Hollmere Character Tool', `offline ${path || '/'}`);
  }
  await context.close();
  await server.close();
});

test('a redirected navigation and an HTML answer to an asset are shown but never cached', async () => {
  const dir = preparedCopy();
  const server = await host(dir);
  const { context, page } = await open(server.url);
  await controlled(page);
  const cache = 'quellmar-202611131146';

  // The gateway's redirect to its login page is followed, and nothing is kept for it.
  await page.goto(server.url + 'gateway');
  assert.equal(await page.textContent('h1'), 'Sign in');
  assert.ok(!(await cachedPaths(page, cache)).includes('/gateway'));

  const answers = await page.evaluate(async () => {
    const html = await fetch('/html-for-asset.css');
    const missing = await fetch('/not-here.js');
    const text = await fetch('/extra.txt');
    return [html.status, await html.text(), missing.status, await text.text()];
  });
  assert.deepEqual(answers, [200, NOT_FOUND_PAGE, 404, 'extra']);
  await page.waitForTimeout(300);
  const kept = await cachedPaths(page, cache);
  assert.ok(!kept.includes('/html-for-asset.css'), 'an HTML answer was cached as an asset');
  assert.ok(!kept.includes('/not-here.js'));
  assert.ok(kept.includes('/extra.txt'), 'an ordinary asset was not cached');
  // The real sheet is still what an offline start shows.
  server.offline = true;
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="true"]', { timeout: 20000 });
  await context.close();
  await server.close();
});

test('a new deploy offers the reload; Reload activates it and reloads the page once', async () => {
  const dir = preparedCopy();
  const server = await host(dir);
  const { context, page, seen } = await open(server.url);
  await controlled(page);

  const sw = join(dir, 'sw.js');
  writeFileSync(sw, readFileSync(sw, 'utf8').replace("const VERSION = '202611131146';", "const VERSION = '202612010930';"));
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  const toast = page.locator('.pwa-update');
  await toast.waitFor({ timeout: 20000 });
  assert.equal(await toast.getAttribute('role'), 'status');
  assert.equal(await toast.locator('span').textContent(), 'A new version of this sheet is ready.');
  assert.equal(await toast.locator('.pwa-update-dismiss').getAttribute('aria-label'), 'Dismiss');
  assert.equal(await toast.locator('.pwa-update-dismiss').textContent(), '\u2715');
  const box = await toast.boundingBox();
  const viewport = page.viewportSize();
  assert.ok(Math.abs(viewport.height - (box.y + box.height) - 22) <= 1, 'the toast sits 22 px from the bottom');
  assert.ok(Math.abs(box.x + box.width / 2 - viewport.width / 2) <= 1, 'the toast is centred');

  const reloaded = page.waitForEvent('load');
  await toast.locator('.pwa-update-reload').click();
  await reloaded;
  await page.waitForSelector('html[data-ready="true"]');
  await page.waitForTimeout(800);
  assert.equal(seen.navigations, 1, 'the page should reload exactly once');
  assert.deepEqual(await cacheNames(page), ['quellmar-202612010930']);
  assert.equal(await page.locator('.pwa-update').count(), 0);
  await context.close();
  await server.close();
});

test('the reload offer can be dismissed, and a second controller change does not reload again', async () => {
  const dir = preparedCopy();
  const server = await host(dir);
  const { context, page, seen } = await open(server.url);
  await controlled(page);
  // A waiting worker found when the page loads is offered too.
  const sw = join(dir, 'sw.js');
  writeFileSync(sw, readFileSync(sw, 'utf8').replace("const VERSION = '202611131146';", "const VERSION = '202612020800';"));
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  await page.locator('.pwa-update').waitFor({ timeout: 20000 });
  await page.reload();
  await page.locator('.pwa-update').waitFor({ timeout: 20000 });
  await page.click('.pwa-update-dismiss');
  assert.equal(await page.locator('.pwa-update').count(), 0);

  const before = seen.navigations;
  const reloaded = page.waitForEvent('load');
  await page.evaluate(() => {
    navigator.serviceWorker.dispatchEvent(new Event('controllerchange'));
    navigator.serviceWorker.dispatchEvent(new Event('controllerchange'));
  });
  await reloaded;
  await page.waitForTimeout(800);
  assert.equal(seen.navigations - before, 1);
  await context.close();
  await server.close();
});

test('nothing registers from a file: address or inside the desktop host', async () => {
  const dir = preparedCopy();
  const fromFile = await open('file://' + join(dir, 'index.html'));
  await fromFile.page.waitForTimeout(3500);
  assert.equal(fromFile.context.serviceWorkers().length, 0);
  assert.deepEqual(fromFile.seen.warnings.filter((w) => w.includes('Service worker')), []);
  assert.equal(await fromFile.page.locator('.pwa-update').count(), 0);
  await fromFile.context.close();

  const server = await host(dir);
  const markers = () => Object.defineProperty(window, '__QUELLMAR_HOST__', { value: Object.freeze({ app: 'test' }) });
  const inHost = await open(server.url, markers);
  await inHost.page.waitForSelector('html[data-ready="true"]');
  await inHost.page.waitForTimeout(3500);
  assert.deepEqual(await inHost.page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length)), 0);
  assert.equal(inHost.context.serviceWorkers().length, 0);
  assert.ok(!server.requests.includes('/sw.js'), 'the worker script was fetched inside the host');
  await inHost.context.close();
  await server.close();
});
