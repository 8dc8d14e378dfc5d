// The desktop window under Xvfb: identity and size, the page served from inside the
// executable, local storage across restarts, what the screen shows, and closing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  APP_ID, BUILD, PROGRAM, ROOT, decodePng, ensureDisplay, launch, makeProfile, profileEnv, sleep, stopDisplay, xWindow,
} from './lib.mjs';

after(stopDisplay);

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('the window opens with its title and size and serves the page from the executable', async () => {
  const app = await launch();
  try {
    await app.ready();
    const info = await app.command({ cmd: 'window' });
    assert.equal(info.title, 'Hollmere · Character Tool');
    assert.equal(info.role, 'main');
    assert.deepEqual([info.width, info.height], [1440, 920]);
    const seen = xWindow(await ensureDisplay(), info.xid);
    assert.deepEqual(seen, { name: 'Hollmere · Character Tool', width: 1440, height: 920 });
    // The window cannot be made smaller than its minimum.
    await app.command({ cmd: 'resize', width: 100, height: 100 });
    await sleep(500);
    const small = await app.command({ cmd: 'window' });
    assert.deepEqual([small.width, small.height], [360, 520]);

    const served = await app.js(`
      const hash = async (r) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()))]
        .map((b) => b.toString(16).padStart(2, '0')).join('');
      const types = {};
      for (const p of ['/index.html', '/app.js', '/sw.js', '/manifest.webmanifest', '/icons/icon-192.png',
                       '/styles.css', '/sheet.js', '/sheet.wasm'])
        types[p] = (await fetch(p)).headers.get('content-type');
      const index = await fetch('/index.html');
      return {
        index: { status: index.status, hash: await hash(index) },
        types,
        missing: (await fetch('/no-such-file.js')).status,
        dotdot: (await fetch('quellmar://app/%2e%2e/x')).status,
        origin: location.origin,
        secure: isSecureContext,
        uuid: crypto.randomUUID(),
        marker: '__QUELLMAR_HOST__' in window,
        bridge: typeof window.webkit,
      };`);
    assert.equal(served.index.status, 200);
    assert.equal(served.index.hash, sha256(readFileSync(join(ROOT, 'dist/web/index.html'))));
    assert.deepEqual(served.types, {
      '/index.html': 'text/html; charset=utf-8', '/app.js': 'text/javascript; charset=utf-8',
      '/sw.js': 'text/javascript; charset=utf-8', '/manifest.webmanifest': 'application/manifest+json',
      '/icons/icon-192.png': 'image/png', '/styles.css': 'text/css; charset=utf-8',
      '/sheet.js': 'text/javascript; charset=utf-8', '/sheet.wasm': 'application/wasm',
    });
    assert.equal(served.missing, 404);
    assert.equal(served.dotdot, 404);
    assert.equal(served.origin, 'quellmar://app');
    assert.equal(served.secure, true);
    assert.match(served.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(served.marker, true);
    assert.equal(served.bridge, 'undefined', 'the page must get no bridge to the host');
    // Inside the host the registration script stays inert.
    assert.deepEqual(await app.js('return navigator.serviceWorker ? (await navigator.serviceWorker.getRegistrations()).length : 0'), 0);
  } finally {
    app.kill();
  }
});

test('a screenshot shows the sheet', async () => {
  const app = await launch();
  try {
    await app.ready();
    await sleep(300);
    const dir = join(BUILD, 'screens');
    mkdirSync(dir, { recursive: true });
    const file = join(dir, 'sheet.png');
    await app.command({ cmd: 'snapshot', path: file });
    const png = decodePng(readFileSync(file));
    assert.deepEqual([png.width, png.height], [1440, 920]);
    const colours = new Set();
    for (let y = 0; y < png.height; y += 7) for (let x = 0; x < png.width; x += 7) colours.add(png.pixel(x, y).join(','));
    assert.ok(colours.size > 200, `the screenshot looks blank (${colours.size} colours)`);
    // The header and the create dialog are there, drawn in the page's own dark theme.
    const page = await app.js(`return { brand: document.querySelector('.app-header .brand strong').textContent,
      dialog: document.getElementById('dialogTitle').textContent }`);
    assert.deepEqual(page, { brand: 'Hollmere / Character Tool', dialog: 'Create a character' });
    // A refusal is thrown and caught inside the module: the web view runs its exception handling.
    const refused = await app.js(`window.hollmere.send({ type: 'click', action: 'profile-create',
        form: { classKey: 'fighter', name: 'Ada', level: '3', species: '' } });
      window.hollmere.send({ type: 'change', field: 'rules.__proto__', value: 'x', inputType: 'text', data: {} });
      return document.querySelector('[data-action="v8-stat"][data-key="ac"]') ? 'numbers' : 'none'`);
    assert.equal(refused, 'numbers');
    const [r, g, b] = png.pixel(700, 900);
    assert.ok(r < 80 && g < 80 && b < 80, `the page background should be dark, got ${r},${g},${b}`);
  } finally {
    app.kill();
  }
});

test('local storage survives closing the program and starting it again', async () => {
  const home = makeProfile();
  const first = await launch({ home });
  await first.ready();
  await first.js(`localStorage.setItem('host-test', 'kept across restarts'); return true`);
  assert.deepEqual(await first.close(), { code: 0, signal: null });

  const dataDir = join(home, 'data', APP_ID);
  assert.ok(existsSync(dataDir) && readdirSync(dataDir).length > 0, 'the web view keeps its data under the application identifier');
  const second = await launch({ home });
  try {
    await second.ready();
    assert.equal(await second.js(`return localStorage.getItem('host-test')`), 'kept across restarts');
  } finally {
    second.kill();
  }
});

test('closing with unsaved changes asks first; Cancel keeps the window, Close ends the program', async () => {
  const app = await launch();
  try {
    await app.ready();
    // A clean page closes without a question, so make a change first.
    await app.js(`document.querySelector('#dialog [data-form=name]').value = 'Tamsin';
      document.querySelector('#dialog [data-action=profile-create]').click();
      await new Promise((r) => setTimeout(r, 100));
      return window.hollmere.dirty()`);
    await app.command({ cmd: 'close' });
    const question = await app.dialog('Close the character tool?');
    assert.deepEqual(question.buttons, ['Close', 'Cancel']);
    assert.equal(question.modal, true);
    await app.command({ cmd: 'answer', button: 'Cancel' });
    await sleep(500);
    assert.equal(app.child.exitCode, null);
    assert.equal(await app.js('return document.title'), 'Tamsin · Hollmere Character Tool');

    app.events.length = 0;
    await app.command({ cmd: 'close' });
    await app.dialog('Close the character tool?');
    await app.command({ cmd: 'answer', button: 'Close' });
    assert.deepEqual(await app.ended(), { code: 0, signal: null });
  } finally {
    app.kill();
  }
});

test('without a display the program ends with the start failure message', () => {
  const home = makeProfile();
  const env = { PATH: process.env.PATH, ...profileEnv(home) };
  const run = spawnSync(PROGRAM, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /^error while running the app: cannot open the display$/m);
});
