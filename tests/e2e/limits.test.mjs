// The WebAssembly build at the limits, without a browser: the module's own small stack and memory
// meet 100 000 brackets, 20 MB files, invalid UTF-8, 1e309 and -0, through the same events the page
// sends. Each is refused with the message the native build gives, or read, and never crashes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ROOT } from './lib.mjs';

const KEY = 'quellmar-binder-folio-draft-v1';
const require = createRequire(import.meta.url);
const createSheetModule = require(join(ROOT, 'dist/web/sheet.js'));
const wasmBinary = readFileSync(join(ROOT, 'dist/web/sheet.wasm'));

// One window: a module with its own storage.
async function window(storage = new Map(), { refuse = false } = {}) {
  const errors = [];
  const platform = {
    storageGet: (k) => (storage.has(k) ? storage.get(k) : null),
    storageSet: (k, v) => { if (refuse) return false; storage.set(k, v); return true; },
    localTimeHM: () => '18:04',
    randomUUID: () => 'uuid-' + Math.random().toString(36).slice(2),
  };
  const mod = await createSheetModule({ wasmBinary, platform, printErr: (t) => errors.push(t) });
  const call = (fn, arg) => {
    let p = 0;
    if (arg !== undefined) {
      const size = mod.lengthBytesUTF8(arg) + 1;
      p = mod._malloc(size);
      mod.stringToUTF8(arg, p, size);
    }
    const out = arg === undefined ? fn() : fn(p);
    if (p) mod._free(p);
    const text = mod.UTF8ToString(out);
    mod._sheet_free(out);
    return JSON.parse(text);
  };
  const last = (ops, op) => ops.filter((o) => o.op === op).at(-1);
  return {
    storage, errors,
    start: () => call(mod._sheet_start),
    send: (event) => call(mod._sheet_event, JSON.stringify(event)),
    // A chosen file as the page reads it: size first, then its text.
    load(text, name = 'c.json') {
      const chosen = this.send({ type: 'fileChosen', payload: { source: 'input', name, size: Buffer.byteLength(text) } });
      if (!last(chosen, 'readFile')) return chosen;
      return this.send({ type: 'fileText', payload: { source: 'input', name, text } });
    },
    last,
  };
}

const fixture = readFileSync(join(ROOT, 'bench/fixtures/paladin-warlock-20.json'), 'utf8');

test('files at the limits are refused with a clear message or read', async () => {
  const w = await window();
  w.start();
  const valid = fixture;
  const cases = [
    ['100 000 brackets', '['.repeat(100000), 'Could not load: Character data is nested too deeply.'],
    ['100 000 members deep', '{"a":'.repeat(100000), 'Could not load: Character data is nested too deeply.'],
    ['20 MB', valid + ' '.repeat(20 * 1024 * 1024), 'Could not load: This file is larger than 8 MB.'],
    ['1e309', valid.replace('"xp": 0', '"xp": 1e309'), 'Could not load: Invalid numeric value.'],
    ['empty', '', 'Could not load: The file is empty, so it is not valid JSON.'],
    ['-0', valid.replace('"xp": 0', '"xp": -0'), 'Character loaded.'],
  ];
  assert.ok(valid.includes('"xp": 0'));
  for (const [name, body, notice] of cases) {
    const ops = w.load(body);
    assert.equal(w.last(ops, 'notice')?.text, notice, name);
  }
  // The -0 read last is written back as 0, as script would.
  const saved = w.last(w.send({ type: 'click', action: 'save', data: {} }), 'saveFile').text;
  assert.match(saved, /"xp": 0,/);
  assert.deepEqual(w.errors, []);
});

test('invalid UTF-8 and lone surrogates are refused and the module goes on', async () => {
  // A file's bytes reach the module as the text the file reader decoded: bytes that are not UTF-8
  // became U+FFFD. A name made of them is read as such; broken JSON around them is refused.
  const w = await window();
  w.start();
  const decoded = (bytes) => new TextDecoder().decode(Buffer.from(bytes));
  assert.equal(w.last(w.load(decoded([0x7b, 0xff, 0xfe, 0x7d])), 'notice').text,
    'Could not load: The file is not valid JSON (syntax error).');
  const named = fixture.replace('"name": "Bench Paladin-Warlock"', `"name": "${decoded([0xc3, 0x28, 0xed, 0xa0, 0x80])}"`);
  assert.equal(w.last(w.load(named), 'notice').text, 'Character loaded.');
  // A lone surrogate written as an escape in the file is refused with the parser's message.
  const escaped = fixture.replace('"name": "Bench Paladin-Warlock"', '"name": "\\ud800"');
  assert.equal(w.last(w.load(escaped), 'notice').text, 'Could not load: The file is not valid JSON (syntax error).');
  // An event carrying a lone surrogate (text the page never produces from a file) is set aside
  // as a bad event, and the next one is handled as usual.
  const bad = w.send({ type: 'change', field: 'name', value: 'x\ud800', inputType: 'text', data: { field: 'name' } });
  assert.match(w.last(bad, 'console').text, /^bad event: /);
  const good = w.send({ type: 'change', field: 'name', value: 'Fine', inputType: 'text', data: { field: 'name' } });
  assert.equal(w.last(good, 'render') !== undefined, true);
  assert.deepEqual(w.errors, []);
});

test('storage full, unavailable or holding garbage at start', async () => {
  // Garbage: the draft stays as it was and the restore dialog opens.
  for (const draft of ['{', '['.repeat(100000), '\ud800', '{"app":"quellmar-binder-folio","version":10,"xp":1e309}', 'null', '']) {
    const storage = new Map([[KEY, draft]]);
    const w = await window(storage);
    const ops = w.start();
    assert.equal(w.last(ops, 'dialog')?.title, 'Could not restore your character', draft.slice(0, 20));
    assert.equal(storage.get(KEY), draft);
  }
  // Full: the character in memory is kept, the old draft is not overwritten, the status says so.
  const storage = new Map([[KEY, fixture]]);
  const w = await window(storage, { refuse: true });
  w.start();
  const ops = w.send({ type: 'change', field: 'name', value: 'Renamed', inputType: 'text', data: { field: 'name' } });
  assert.equal(w.last(ops, 'status').text, 'Unsaved · please save JSON');
  assert.equal(storage.get(KEY), fixture);
  const saved = w.last(w.send({ type: 'click', action: 'save', data: {} }), 'saveFile').text;
  assert.equal(JSON.parse(saved).name, 'Renamed');
});
