// A character with a large portrait and a large file in the page: typed text survives a reload, a
// closed tab and a page that ends mid-typing; the portrait shows without riding in the markup; a
// large file loads in parts with every character intact.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { tmp, ROOT } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

const KEY = 'quellmar-binder-folio-draft-v1';
let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

// A real 1x1 PNG padded with a private chunk that decoders skip, so the data URL is about 4 MB.
function bigPortrait() {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC', 'base64');
  const body = Buffer.alloc(3 * 1024 * 1024 - 100, 0x61);
  const chunk = Buffer.alloc(12 + body.length);
  chunk.writeUInt32BE(body.length, 0);
  chunk.write('hoLm', 4, 'latin1');
  body.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + body.length)), 8 + body.length);
  const withChunk = Buffer.concat([png.subarray(0, 33), chunk, png.subarray(33)]);
  return 'data:image/png;base64,' + withChunk.toString('base64');
}

const character = JSON.parse(readFileSync(join(ROOT, 'bench/fixtures/two-class-20.json'), 'utf8'));
const withPortrait = JSON.stringify({ ...character, portrait: bigPortrait() });

async function open(context) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  return page;
}

// A context whose device starts with the character stored as its draft, written from a plain
// document of the page's origin (the page itself need not start for it). That document stays
// open in a renderer of its own: the other window through which a test sees what the browser
// holds (see heldByBrowser).
async function seeded() {
  const context = await browser.newContext();
  const other = await context.newPage();
  await other.goto(url + 'nowhere.txt');
  await other.evaluate(([k, d]) => { localStorage.clear(); localStorage.setItem(k, d); }, [KEY, withPortrait]);
  return { context, other };
}

// Local storage as a page reads it is that window's copy: a write returns at once and reaches
// the browser's own copy, which every other window and the next page read, some time later (under
// load, seconds later for a 4 MB draft). Ending the renderer before then loses the write in
// the browser, not in the page. Waits until the other window reads what the page reads.
async function heldByBrowser(page, other) {
  const print = (key) => Promise.all([localStorage.getItem(key), localStorage.getItem(key + '-recent')].map(async (text) =>
    text === null ? 'none' : `${text.length}:${new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))).join('.')}`))
    .then((parts) => parts.join(' '));
  for (let mine = null, theirs; mine === null || mine !== theirs;) {
    if (mine !== null) await new Promise((ok) => setTimeout(ok, 20));
    mine = await page.evaluate(print, KEY);
    theirs = await other.evaluate(print, KEY);
  }
}

async function typeName(page, text) {
  await page.click('[data-action="tab"][data-tab="character"]');
  // Two changes: the first after a restore writes the draft whole, the next one beside it.
  await page.fill('#main [data-field="name"]', text + ' (draft)');
  await page.fill('#main [data-field="name"]', text);
}

const endings = [
  ['a reload', async (context, page) => { await page.reload(); await page.waitForSelector('html[data-ready="true"]'); return page; }],
  ['a closed tab', async (context, page) => { await page.close(); return open(context); }],
  ['a page that ends at once', async (context, page, other) => {
    // The page stores each change as it is made: nothing is left for a later task (a timer,
    // leaving the page), and the renderer is gone before any could run.
    assert.ok(await page.evaluate((k) => (localStorage.getItem(k + '-recent') || localStorage.getItem(k))
      .includes('"name":"Isolde the Typed"'), KEY), 'the change is stored as it is made');
    await heldByBrowser(page, other);
    const cdp = await context.newCDPSession(page);
    const crashed = page.waitForEvent('crash');
    cdp.send('Page.crash').catch(() => {});  // answered by nobody: the page is gone
    await crashed;
    return open(context);
  }],
];

for (const [ending, end] of endings) {
  test(`text typed next to a 4 MB portrait survives ${ending}`, async () => {
    const { context, other } = await seeded();
    const page = await open(context);
    await typeName(page, 'Isolde the Typed');
    const next = await end(context, page, other);
    await next.click('[data-action="tab"][data-tab="character"]');
    assert.equal(await next.inputValue('#main [data-field="name"]'), 'Isolde the Typed');
    assert.match(await next.textContent('#saveStatus'), /^Isolde the Typed · restored from this device/);
    const portrait = await next.evaluate(() => {
      const img = document.querySelector('#main img.portrait');
      return img && img.src;
    });
    assert.match(portrait, /^blob:/);
    await context.close();
  });
}

test('the portrait shows through an image address, not in the markup, and the draft settles whole', async () => {
  const { context } = await seeded();
  const page = await open(context);
  await page.click('[data-action="tab"][data-tab="character"]');
  const shown = await page.evaluate(() => {
    const img = document.querySelector('#main img.portrait');
    return { src: img.src, markup: document.getElementById('main').innerHTML.length };
  });
  assert.match(shown.src, /^blob:/);
  assert.ok(shown.markup < 200000, 'the page markup carries no data URL');
  await page.waitForFunction(() => document.querySelector('#main img.portrait').complete);
  assert.equal(await page.evaluate(() => document.querySelector('#main img.portrait').naturalWidth), 1);

  await typeName(page, 'Isolde Settled');
  assert.ok(await page.evaluate((k) => localStorage.getItem(k + '-recent') !== null, KEY));
  // Leaving the page writes the draft itself whole again, exactly as the record prints.
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  const stored = await page.evaluate((k) => [localStorage.getItem(k), localStorage.getItem(k + '-recent')], KEY);
  assert.equal(stored[1], null);
  const record = JSON.parse(stored[0]);
  assert.equal(record.name, 'Isolde Settled');
  assert.equal(record.portrait, JSON.parse(withPortrait).portrait);
  assert.equal(stored[0], JSON.stringify(record));
  await context.close();
});

test('a file larger than one part loads with every character intact', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => { delete window.showOpenFilePicker; delete window.showSaveFilePicker; });
  const page = await open(context);
  await page.fill('[data-form="name"]', 'Ada');
  await page.click('[data-action="profile-create"]');
  // Texts with characters of one to four bytes, long enough that part ends fall inside them.
  const story = ('Rúnar sang 🐉 of the ledger. ' + 'ж'.repeat(7) + '\n').repeat(40000);
  const file = join(tmp(), 'long.json');
  writeFileSync(file, JSON.stringify({ ...character, name: 'Long Story', backstory: story }, null, 2));
  await page.waitForFunction(() => !document.getElementById('dialog').open);
  await page.click('header [data-action="load"]');  // the new character is unsaved: the page asks first
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="v5-load-continue"]')]);
  await chooser.setFiles(file);
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Character loaded.');
  await page.click('[data-action="tab"][data-tab="character"]');
  assert.equal(await page.inputValue('#main [data-field="name"]'), 'Long Story');
  assert.equal(await page.inputValue('#main [data-field="backstory"]'), story);
  await context.close();
});
