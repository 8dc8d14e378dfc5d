// Local storage that fails in Chromium: unavailable, full, or holding garbage at start. The player
// reads the exact notice, the character in memory is kept, and nothing is overwritten.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const KEY = 'quellmar-binder-folio-draft-v1';
const fixture = readFileSync(join(ROOT, 'bench/fixtures/paladin-warlock-20.json'), 'utf8');
const status = (page) => page.textContent('#saveStatus');

async function create(page, name) {
  await page.waitForSelector('#dialog[open]');
  await page.fill('[data-form="name"]', name);
  await page.click('[data-action="profile-create"]');
  await page.waitForFunction(() => !document.getElementById('dialog').open);
}

test('without local storage the page works and says every change is unsaved', async () => {
  const { context, page, errors } = await fresh(browser, url, () => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
  });
  await create(page, 'Ada');
  assert.equal(await status(page), 'Unsaved · please save JSON');
  await page.fill('[data-field="name"]', 'Ada Kept');
  assert.equal(await status(page), 'Unsaved · please save JSON');
  assert.equal(await page.title(), 'Ada Kept · Hollmere Character Tool');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a full storage keeps the character in memory and the old draft as it was', async () => {
  const { context, page, errors } = await fresh(browser, url, `localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(fixture)});`);
  assert.equal(await status(page), 'Bench Paladin-Warlock · restored from this device · Save JSON for a backup');
  await page.evaluate(() => {
    Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
  });
  await page.click('#nav [data-tab="character"]');
  await page.fill('[data-field="name"]', 'Renamed');
  await page.locator('[data-field="name"]').blur();
  assert.equal(await status(page), 'Unsaved · please save JSON');
  assert.equal(await page.title(), 'Renamed · Hollmere Character Tool');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), fixture);
  assert.equal(await page.evaluate(() => window.hollmere.dirty()), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('garbage in storage at start is left untouched until the player acts', async () => {
  for (const draft of ['{"app":', '\ud800', '['.repeat(100000), 'null', '{"app":"quellmar-binder-folio","version":10,"xp":1e309}']) {
    const { context, page, errors } = await fresh(browser, url, `localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(draft)});`);
    assert.equal(await page.textContent('#dialogTitle'), 'Could not restore your character');
    assert.match(await page.textContent('#dialogBody'), /It has been left untouched rather than overwritten\./);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), draft);
    // New character: only now is the unreadable copy replaced.
    await page.click('#dialogBody [data-action="new"]');
    await create(page, 'Fresh');
    assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), KEY)).name, 'Fresh');
    assert.deepEqual(errors, []);
    await context.close();
  }
});
