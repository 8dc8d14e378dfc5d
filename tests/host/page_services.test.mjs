// What the page relies on and the web view leaves to the host: downloads, the open file
// chooser, files dropped from another program, and links that leave the sheet.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { BUILD, ensureDisplay, launch, sleep, stopDisplay, xdotool } from './lib.mjs';

after(stopDisplay);

// Creates a character named `name` through the page's own create dialog.
async function createCharacter(app, name) {
  await app.js(`document.querySelector('#dialog [data-form=name]').value = ${JSON.stringify(name)};
    document.querySelector('#dialog [data-action=profile-create]').click();
    await new Promise((r) => setTimeout(r, 100));
    return document.title`);
}

// Saves through the page's Save button and returns the file the host wrote.
async function save(app) {
  const before = app.events.filter((e) => e.event === 'download').length;
  await app.js(`document.querySelector('[data-action=save]').click(); return true`);
  const done = await app.waitFor((e) => e.event === 'download' && app.events.filter((x) => x.event === 'download').indexOf(e) === before,
    15000, 'download');
  return done.path;
}

test('a saved character goes to the Downloads folder and never overwrites an earlier file', async () => {
  const app = await launch();
  try {
    await app.ready();
    await createCharacter(app, 'Brannoc');
    const first = await save(app);
    const second = await save(app);
    const downloads = join(app.home, 'Downloads');
    assert.equal(first, join(downloads, 'Brannoc.json'));
    assert.equal(second, join(downloads, 'Brannoc (1).json'));
    assert.deepEqual(readdirSync(downloads).sort(), ['Brannoc (1).json', 'Brannoc.json']);
    assert.equal(JSON.parse(readFileSync(first, 'utf8')).name, 'Brannoc');
    assert.ok(!app.events.some((e) => e.event === 'download-failed'));
  } finally {
    app.kill();
  }
});

test('the open file chooser loads the character the player picks', async () => {
  const app = await launch();
  try {
    await app.ready();
    await createCharacter(app, 'Brannoc');
    const saved = await save(app);
    const file = join(app.home, 'Cass.json');
    writeFileSync(file, readFileSync(saved, 'utf8').replace('"Brannoc"', '"Cass"'));

    await app.js(`document.querySelector('[data-action=load]').click(); return true`);
    const chooser = await app.waitFor((e) => e.event === 'file-chooser', 10000, 'file chooser');
    assert.deepEqual(chooser.types, ['application/json']);
    await app.command({ cmd: 'choose', path: file });
    let title = '';
    for (let i = 0; i < 50 && !title.startsWith('Cass'); i++) { await sleep(100); title = await app.js('return document.title'); }
    assert.equal(title, 'Cass · Hollmere Character Tool');
    assert.equal(await app.js(`return document.getElementById('toast').textContent`), 'Character loaded.');
  } finally {
    app.kill();
  }
});

test('a character file dragged from another program and dropped on the window is loaded', async () => {
  const app = await launch();
  let source;
  try {
    await app.ready();
    await createCharacter(app, 'Brannoc');
    const saved = await save(app);
    const file = join(app.home, 'Dropped.json');
    writeFileSync(file, readFileSync(saved, 'utf8').replace('"Brannoc"', '"Dropped"'));

    // The other program: a window to the right of ours holding the file, like a file manager.
    const display = await ensureDisplay();
    source = spawn(join(BUILD, 'drag_source'), [file, '1600', '100'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
    const lines = [];
    createInterface({ input: source.stdout }).on('line', (l) => lines.push(l));
    for (let i = 0; i < 100 && !lines.includes('ready'); i++) await sleep(50);
    assert.ok(lines.includes('ready'), 'the drag source did not start');
    await sleep(300);

    // Drag with the pointer, as a player would; XTest drags can be dropped by a busy server,
    // so a missed drag is tried again.
    let title = '';
    for (let attempt = 0; attempt < 3 && !title.startsWith('Dropped'); attempt++) {
      xdotool(display, 'mousemove', 1700, 200);
      await sleep(150);
      xdotool(display, 'mousedown', 1);
      await sleep(100);
      for (let i = 1; i <= 20; i++) { xdotool(display, 'mousemove', 1700 - i * 50, 200 + i * 12); await sleep(40); }
      await sleep(300);
      xdotool(display, 'mouseup', 1);
      // The page may first ask whether to replace the current character.
      const asked = await app.waitFor((e) => e.event === 'dialog', 3000, 'question').catch(() => null);
      if (asked) {
        assert.deepEqual(asked.buttons, ['OK', 'Cancel']);
        await app.command({ cmd: 'answer', button: 'OK' });
      }
      for (let i = 0; i < 30 && !title.startsWith('Dropped'); i++) { await sleep(100); title = await app.js('return document.title'); }
    }
    assert.equal(title, 'Dropped · Hollmere Character Tool');
    assert.equal(await app.js(`return document.getElementById('toast').textContent`), 'Character loaded.');
    assert.equal(await app.js('return location.href'), 'quellmar://app/index.html');
  } finally {
    if (source) source.kill();
    app.kill();
  }
});

test('links that leave the sheet open in the system browser; the sheet never navigates away', async () => {
  const app = await launch();
  try {
    await app.ready();
    await app.js(`
      const follow = (href, target) => { const a = document.createElement('a'); a.href = href; if (target) a.target = target;
        document.body.appendChild(a); a.click(); a.remove(); };
      follow('https://example.org/rules', '_blank');
      window.open('https://example.org/second');
      follow('https://example.org/same-window');
      return true`);
    await sleep(800);
    assert.deepEqual(app.events.filter((e) => e.event === 'external').map((e) => e.uri),
      ['https://example.org/rules', 'https://example.org/second', 'https://example.org/same-window']);
    // Addresses a browser cannot show, and files, are refused outright.
    await app.js(`location.href = 'file:///etc/hostname'; return true`);
    await app.js(`window.open('file:///etc/hostname'); return true`);
    await sleep(800);
    assert.equal(app.events.filter((e) => e.event === 'external').length, 3);
    assert.equal(await app.js('return location.href'), 'quellmar://app/index.html');
    assert.equal(await app.js(`return document.documentElement.getAttribute('data-ready')`), 'true');
  } finally {
    app.kill();
  }
});
