// The level-up dialog in the page: it previews without touching the character, applies one level
// as one undo step, and the preview keeps up with the choices made in it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fresh } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

test('the level-up dialog previews, applies one level and undoes it in one step', async () => {
  const { page, errors } = await fresh(browser, url);
  await page.waitForSelector('#dialog[open]');
  await page.fill('[data-form="name"]', 'Climber');
  await page.selectOption('[data-form="classKey"]', 'wizard');
  await page.fill('[data-form="level"]', '3');
  await page.click('[data-action="profile-create"]');
  await page.waitForFunction(() => !document.getElementById('dialog').open);
  await page.click('#nav [data-tab="character"]');
  const level = page.locator('[data-v7-level]').first();
  assert.equal(await level.inputValue(), '3');

  await page.click('[data-action="v13-level-up"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Gain a level · Wizard 3 → 4');
  // The improvement is chosen in the dialog; the change table follows it.
  await page.selectOption('#dialogBody [data-lu="asi1"]', 'int');
  await page.waitForFunction(() => document.querySelector('#dialogBody table.delta')?.textContent.includes('Intelligence'));
  // Rolled hit points ask for the die result before the level can be applied.
  await page.selectOption('#dialogBody [data-lu="hpMode"]', 'rolled');
  await page.waitForSelector('#dialogBody [data-lu="hpRoll"]');
  await page.click('#dialogBody [data-action="v13-level-confirm"]');
  assert.match(await page.textContent('#dialogBody'), /Enter your rolled d6 result \(1–6\)\./);
  await page.fill('#dialogBody [data-lu="hpRoll"]', '5');
  await page.press('#dialogBody [data-lu="hpRoll"]', 'Tab');
  await page.waitForFunction(() => !document.getElementById('dialogBody').textContent.includes('Enter your rolled d6'));
  // Still level 3 behind the dialog.
  assert.equal(await level.inputValue(), '3');

  await page.click('#dialogBody [data-action="v13-level-confirm"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Level 4 applied');
  await page.click('#dialogBody [data-action="close"]');
  assert.equal(await page.locator('[data-v7-level]').first().inputValue(), '4');
  await page.click('[data-action="undo"]');
  assert.equal(await page.locator('[data-v7-level]').first().inputValue(), '3');
  assert.deepEqual(errors, []);
});
