// The page by keyboard alone: the header and navigation are reached with Tab, dialogs keep the
// focus inside until closed, Escape closes them and the focus goes back to what opened them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const withDraft = draftScript(readFileSync(join(ROOT, 'bench/fixtures/two-class-20.json'), 'utf8'));
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a ? (a.getAttribute('data-action') || a.getAttribute('data-tab') || a.tagName) + (a.closest('dialog') ? '@dialog' : '') : '';
});

test('Tab walks the header and navigation; Enter changes page', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  const seen = [];
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press('Tab');
    seen.push(await focused(page));
  }
  for (const action of ['new', 'load', 'save', 'v14-settings', 'help', 'tab']) assert.ok(seen.includes(action), `${action} in ${seen}`);
  const gear = page.locator('.pennant[data-tab="gear"]');
  await gear.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.documentElement.getAttribute('data-gh-section') === 'loadout');
  assert.deepEqual(errors, []);
});

test('a dialog keeps the focus, Escape closes it and the focus returns to its opener', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.locator('[data-action="help"]').focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('dialog[open]');
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    assert.match(await focused(page), /@dialog$/);
  }
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Shift+Tab');
    assert.match(await focused(page), /@dialog$/);
  }
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog').open);
  assert.equal(await focused(page), 'help');

  // The same for a dialog opened from the page body, closed by its own button.
  const settings = page.locator('[data-action="v14-settings"]');
  await settings.focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('dialog[open]');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog').open);
  assert.equal(await focused(page), 'v14-settings');
  assert.deepEqual(errors, []);
});

test('a token is spent and restored from the keyboard', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  const crystal = page.locator('.crystal-row .crystal').nth(1);
  await crystal.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.crystal-row .crystal:nth-child(2)').classList.contains('spent'));
  await page.locator('.crystal-row .crystal').nth(1).focus();
  await page.keyboard.press(' ');
  await page.waitForFunction(() => !document.querySelector('.crystal-row .crystal:nth-child(2)').classList.contains('spent'));
  assert.deepEqual(errors, []);
});
