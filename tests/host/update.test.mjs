// The self-update of the real program under Xvfb, against the tests' own HTTPS endpoint on
// 127.0.0.1: what the player sees, what standard error says, and what happens on disk.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname } from 'node:path';
import { NEXT_PROGRAM, PROGRAM, launch, sleep, stopDisplay } from './lib.mjs';
import { manifestFor, programCopy, sign, startUpdateServer, writeArtifact } from './update_server.mjs';

after(stopDisplay);

const AVAILABLE = 'Version 1.0.100 is ready to install.\n\nThe app will close, update, and reopen. ' +
  'Your characters are saved separately and are not touched.';
const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
// Children of `pid` that ended and were never collected.
function zombieChildren(pid) {
  const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
  return children.filter((c) => {
    try { return readFileSync(`/proc/${c}/stat`, 'utf8').split(') ')[1].startsWith('Z'); } catch { return false; }
  });
}
const lines = (text, prefix) => text.split('\n').filter((l) => l.startsWith(prefix));

// Waits until the server has seen `count` requests and then a little longer, so that anything
// the program would do next has had its chance.
async function settle(server, count, ms = 1500) {
  for (let i = 0; i < 100 && server.requests.length < count; i++) await sleep(100);
  await sleep(ms);
}

test('with no network the window opens and one check-failed line is written', async () => {
  const app = await launch();
  try {
    await app.ready();
    await app.waitFor(() => app.stderr.includes('\n'), 15000, 'the check to fail');
    await sleep(1500);
    assert.equal(lines(app.stderr, 'update check failed: ').length, 1, app.stderr);
    assert.match(app.stderr, /^update check failed: .+\n$/);
    assert.ok(!app.events.some((e) => e.event === 'dialog'));
    assert.equal(await app.js('return document.title'), 'New character · Hollmere Character Tool');
  } finally {
    app.kill();
  }
});

test('an endpoint whose certificate is not trusted fails the check', async () => {
  const server = await startUpdateServer({ certificate: 'untrusted' });
  server.manifest = manifestFor('1.0.100');
  const app = await launch();
  try {
    await app.ready();
    await app.waitFor(() => app.stderr.includes('\n'), 15000, 'the check to fail');
    await sleep(1000);
    assert.equal(lines(app.stderr, 'update check failed: ').length, 1, app.stderr);
    assert.ok(!app.events.some((e) => e.event === 'dialog'));
  } finally {
    app.kill();
    await server.close();
  }
});

test('the running version announced: no dialog and nothing written', async () => {
  const server = await startUpdateServer();
  server.manifest = manifestFor('1.0.32');
  const app = await launch();
  try {
    await app.ready();
    await settle(server, 1);
    assert.deepEqual(server.requests, ['/quellmar/latest.json']);
    assert.equal(app.stderr, '');
    assert.ok(!app.events.some((e) => e.event === 'dialog'));
  } finally {
    app.kill();
    await server.close();
  }
});

test('a newer version asks; "Not now" asks nothing more, and the next start asks again', async () => {
  const server = await startUpdateServer();
  server.manifest = manifestFor('1.0.100');
  try {
    for (let start = 0; start < 2; start++) {
      server.requests.length = 0;
      const app = await launch();
      try {
        const asked = await app.dialog('Update available');
        assert.equal(asked.text, AVAILABLE);
        assert.equal(asked.kind, 'info');
        assert.equal(asked.modal, true);
        assert.deepEqual(asked.buttons, ['Update now', 'Not now']);
        // The window is not held up by the question.
        await app.ready();
        await app.command({ cmd: 'answer', button: 'Not now' });
        await sleep(1500);
        assert.deepEqual(server.requests, ['/quellmar/latest.json']);
        assert.equal(app.stderr, '');
        assert.equal(app.events.filter((e) => e.event === 'dialog').length, 1);
        assert.equal(await app.js('return document.documentElement.getAttribute("data-ready")'), 'true');
      } finally {
        app.kill();
      }
    }
  } finally {
    await server.close();
  }
});

test('an artifact that does not verify is refused; the program keeps running unchanged', async () => {
  const server = await startUpdateServer();
  const cases = [
    { name: 'tampered', error: 'the signature does not match the downloaded file' },
    { name: 'other key', error: /^the signature was made with another key \([0-9A-F]{1,16}, expected [0-9A-F]{1,16}\)$/ },
  ];
  try {
    for (const { name, error } of cases) {
      const installed = programCopy(PROGRAM);
      const before = sha256(installed);
      const artifact = writeArtifact(readFileSync(NEXT_PROGRAM));
      const signature = sign(artifact, { key: name === 'other key' ? 'other' : 'update' });
      const served = readFileSync(artifact);
      if (name === 'tampered') served[served.length - 100] ^= 0x20;
      server.requests.length = 0;
      server.manifest = manifestFor('1.0.100', { signature });
      server.artifacts.set('/artifacts/quellmar-character-tool', served);

      const app = await launch({ program: installed });
      try {
        await app.ready();
        await app.dialog('Update available');
        await app.command({ cmd: 'answer', button: 'Update now' });
        const failed = await app.dialog('Update failed');
        const line = lines(app.stderr, 'update failed: ');
        assert.equal(line.length, 1, `${name}: ${app.stderr}`);
        const why = line[0].slice('update failed: '.length);
        if (typeof error === 'string') assert.equal(why, error, name);
        else assert.match(why, error, name);
        assert.equal(failed.text, `The update could not be installed: ${why}\n\nThe current version still works.`);
        assert.equal(failed.kind, 'warning');
        assert.deepEqual(failed.buttons, ['OK']);
        await app.command({ cmd: 'answer', button: 'OK' });
        await sleep(800);

        assert.deepEqual(server.requests, ['/quellmar/latest.json', '/artifacts/quellmar-character-tool']);
        assert.equal(sha256(installed), before, `${name}: the installed program changed`);
        assert.deepEqual(readdirSync(dirname(installed)), ['quellmar-character-tool'], `${name}: something was left beside it`);
        assert.equal(app.events.filter((e) => e.event === 'started').length, 1, `${name}: the program restarted`);
        assert.equal(await app.js('return document.documentElement.getAttribute("data-ready")'), 'true');
      } finally {
        app.kill();
      }
    }
  } finally {
    await server.close();
  }
});

test('a good artifact replaces the program, which starts again at the new version with its storage', async () => {
  const server = await startUpdateServer();
  const installed = programCopy(PROGRAM);
  const artifact = writeArtifact(readFileSync(NEXT_PROGRAM));
  server.manifest = manifestFor('1.0.100', { signature: sign(artifact, { comment: 'quellmar-character-tool 1.0.100' }) });
  server.artifacts.set('/artifacts/quellmar-character-tool', readFileSync(artifact));
  const app = await launch({ program: installed });
  try {
    const first = await app.waitFor((e) => e.event === 'started');
    assert.equal(first.version, '1.0.32');
    await app.ready();
    await app.js(`localStorage.setItem('before-update', 'still here'); return true`);
    await app.dialog('Update available');
    await app.command({ cmd: 'answer', button: 'Update now' });

    // The same process starts again from the replaced executable.
    const again = await app.waitFor((e) => e.event === 'started' && e.version === '1.0.100', 30000, 'the restart');
    assert.equal(again.pid, first.pid);
    assert.equal(sha256(installed), sha256(NEXT_PROGRAM));
    assert.equal(statSync(installed).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(dirname(installed)), ['quellmar-character-tool']);

    // The new version opens its window with the player's storage and, being current, asks nothing.
    app.events.splice(0, app.events.indexOf(again));
    await app.ready();
    assert.equal(await app.js(`return localStorage.getItem('before-update')`), 'still here');
    await settle(server, 3);
    assert.deepEqual(server.requests, ['/quellmar/latest.json', '/artifacts/quellmar-character-tool', '/quellmar/latest.json']);
    assert.equal(app.events.filter((e) => e.event === 'dialog').length, 0);
    assert.equal(app.stderr, '');
    // The first version's helper processes were collected before the hand-over.
    assert.deepEqual(zombieChildren(again.pid), []);
  } finally {
    app.kill();
    await server.close();
  }
});
