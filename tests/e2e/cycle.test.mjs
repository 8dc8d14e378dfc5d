// The whole cycle of one character in the page: create, type, restore, save, load, undo, refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, tmp } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

// Without the file-system access pickers the page falls back to the file input and downloads.
const noPickers = () => { delete window.showSaveFilePicker; delete window.showOpenFilePicker; };

async function createCharacter(page, name) {
  await page.waitForSelector('#dialog[open]');
  assert.equal(await page.textContent('#dialogTitle'), 'Create a character');
  await page.fill('[data-form="name"]', name);
  await page.selectOption('[data-form="classKey"]', 'fighter');
  await page.click('[data-action="profile-create"]');
  await page.waitForFunction(() => !document.getElementById('dialog').open);
}

const status = (page) => page.textContent('#saveStatus');
const toast = (page) => page.textContent('#toast');

test('create, type, restore, save, load and undo', async () => {
  const { context, page, errors } = await fresh(browser, url, noPickers);
  await createCharacter(page, 'Ada');
  await page.fill('[data-field="name"]', 'Élan & Co.');
  assert.equal(await page.title(), 'Élan & Co. · Hollmere Character Tool');
  assert.equal(await status(page), 'Draft stored · save JSON to keep');

  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  assert.equal(await status(page), 'Élan & Co. · restored from this device · Save JSON for a backup');
  assert.equal(await page.isVisible('#dialog[open]'), false);

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="save"]')]);
  assert.equal(download.suggestedFilename(), '_lan_Co_.json');
  const dir = tmp();
  const saved = join(dir, 'saved.json');
  await download.saveAs(saved);
  const text = readFileSync(saved, 'utf8');
  const keys = Object.keys(JSON.parse(text));
  assert.equal(keys[keys.length - 1], 'savedAt');
  assert.match(text, /^\{\n  "app": "quellmar-binder-folio",\n/);
  assert.equal(await status(page), 'JSON exported · check downloads');

  // Another character, then load the saved one back and undo the load.
  await page.click('[data-action="new"]');
  await createCharacter(page, 'Brin');
  await page.click('[data-action="load"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Load another character?');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="v5-load-continue"]')]);
  await chooser.setFiles(saved);
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Character loaded.');
  assert.equal(await page.title(), 'Élan & Co. · Hollmere Character Tool');
  assert.equal(await status(page), 'Loaded saved.json');
  await page.click('header [data-action="undo"]');
  assert.equal(await page.title(), 'Brin · Hollmere Character Tool');
  assert.equal(await toast(page), 'Last recorded action undone.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a file handle never outlives the character it belongs to', async () => {
  // A stand-in picker records what is written where.
  const { context, page } = await fresh(browser, url, () => {
    window.__writes = [];
    let n = 0;
    const handleFor = (name) => ({ name, getFile: async () => new File([window.__files[name]], name),
      createWritable: async () => ({ write: async (t) => window.__writes.push({ name, t }), close: async () => {} }) });
    window.__files = {};
    window.showSaveFilePicker = async () => handleFor('picked-' + (++n) + '.json');
    window.showOpenFilePicker = async () => [handleFor('b.json')];
  });
  await createCharacter(page, 'Ada');
  await page.evaluate(() => { window.__files['b.json'] = localStorage.getItem('quellmar-binder-folio-draft-v1').replace('"Ada"', '"Brin"').replace(/"id":"[^"]+"/, '"id":"brin"'); });
  await page.click('[data-action="save"]');
  await page.waitForFunction(() => window.__writes.length === 1);
  await page.click('[data-action="load"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Character loaded.');
  await page.click('[data-action="save"]');
  await page.waitForFunction(() => window.__writes.length === 2);
  await page.click('header [data-action="undo"]');
  await page.click('[data-action="save"]');
  await page.waitForFunction(() => window.__writes.length === 3);
  const writes = await page.evaluate(() => window.__writes.map((w) => [w.name, JSON.parse(w.t).name]));
  assert.deepEqual(writes, [['picked-1.json', 'Ada'], ['b.json', 'Brin'], ['picked-2.json', 'Ada']]);
  await context.close();
});

test('a draft naming the retired class is refused and left untouched', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  const draft = await page.evaluate(() => {
    const r = { app: 'quellmar-binder-folio', version: 10, classKey: 'binder', level: 3,
      abilities: { str: 10, dex: 10, con: 10, int: 10, wis: 10, cha: 10 } };
    const text = JSON.stringify(r);
    localStorage.setItem('quellmar-binder-folio-draft-v1', text);
    return text;
  });
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Could not restore your character');
  assert.equal(await page.evaluate(() => localStorage.getItem('quellmar-binder-folio-draft-v1')), draft);
  await context.close();
});

test('thirty undos, then nothing left to undo', async () => {
  const { context, page } = await fresh(browser, url);
  await createCharacter(page, 'Ada');
  await page.evaluate(() => {
    for (let i = 0; i < 31; i++) window.hollmere.send({ type: 'click', action: 'gh-boon', data: { delta: '1' }, value: '1' });
  });
  for (let i = 0; i < 30; i++) await page.click('header [data-action="undo"]');
  assert.equal(await toast(page), 'Last recorded action undone.');
  await page.click('header [data-action="undo"]');
  assert.equal(await toast(page), 'No recorded action to undo.');
  await context.close();
});

test('hostile names show literally and hostile files are refused', async () => {
  const { context, page, errors } = await fresh(browser, url, noPickers);
  let alerted = false;
  page.on('dialog', (d) => { alerted = true; d.dismiss(); });
  const evil = '<img src=x onerror=alert(1)>';
  await createCharacter(page, evil);
  assert.equal(await page.textContent('.identity-name'), evil);
  assert.equal(await page.locator('#main img').count(), 0);
  assert.equal(await page.title(), evil + ' · Hollmere Character Tool');

  const dir = tmp();
  const cases = [
    ['deep.json', '['.repeat(100000), 'Could not load: Character data is nested too deeply.'],
    ['inf.json', '{"app":"quellmar-binder-folio","version":10,"xp":1e400}', 'Could not load: Invalid numeric value.'],
    ['proto.json', '{"app":"quellmar-binder-folio","version":10,"level":3,"abilities":{"str":10,"dex":10,"con":10,"int":10,"wis":10,"cha":10},"x":{"__proto__":{}}}',
      'Could not load: Invalid character property.'],
  ];
  for (const [name, body, message] of cases) {
    const file = join(dir, name);
    writeFileSync(file, body);
    await page.click('[data-action="save"]').catch(() => {});
    const draftBefore = await page.evaluate(() => localStorage.getItem('quellmar-binder-folio-draft-v1'));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="load"]')]);
    await chooser.setFiles(file);
    await page.waitForFunction((m) => document.getElementById('toast').textContent === m, message);
    assert.equal(await page.evaluate(() => localStorage.getItem('quellmar-binder-folio-draft-v1')), draftBefore);
    assert.equal(await page.textContent('.identity-name'), evil);
  }
  assert.equal(alerted, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('dropping a character file loads it; other files are refused', async () => {
  const { context, page } = await fresh(browser, url);
  await createCharacter(page, 'Ada');
  const record = await page.evaluate(() => localStorage.getItem('quellmar-binder-folio-draft-v1'));
  const dropFile = (name, body) => page.evaluate(([n, b]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([b], n, { type: 'application/json' }));
    document.getElementById('main').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, body]);
  await dropFile('notes.txt', 'x');
  assert.equal(await toast(page), 'Drop a character .json file to load it.');
  page.once('dialog', (d) => d.accept());  // the record has unsaved changes: the page asks first
  await dropFile('Other.JSON', record.replace('"Ada"', '"Cass"'));
  await page.waitForFunction(() => document.title.startsWith('Cass'));
  assert.equal(await toast(page), 'Character loaded.');
  await context.close();
});

test('the dialog closes on a backdrop click but not on a drag that ends outside', async () => {
  const { context, page } = await fresh(browser, url);
  const box = await page.locator('#dialog').boundingBox();
  await page.mouse.move(box.x + 40, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(5, 5);
  await page.mouse.up();
  assert.equal(await page.isVisible('#dialog[open]'), true);
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => !document.getElementById('dialog').open);
  await context.close();
});
