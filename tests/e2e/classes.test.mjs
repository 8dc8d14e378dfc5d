// Class rows in the page: adding a class from Class progression, acting in its own section,
// removing it again with one undo step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fresh } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

test('a further class is added, acts in its own section and is removed', async () => {
  const { page, errors } = await fresh(browser, url);
  // A new Fighter from the create dialog of a first start.
  await page.waitForSelector('#dialog[open]');
  await page.fill('[data-form="name"]', 'Row');
  await page.selectOption('[data-form="classKey"]', 'fighter');
  await page.click('[data-action="profile-create"]');
  await page.waitForFunction(() => !document.getElementById('dialog').open);
  await page.click('#nav [data-tab="character"]');
  await page.selectOption('#mcNewClass', 'wizard');
  await page.click('[data-action="v7-add-class"]');

  const rows = page.locator('[data-v7-level]');
  assert.equal(await rows.count(), 2);
  assert.equal(await rows.nth(1).inputValue(), '1');

  // The Wizard's tab on the Class page, and its Arcane Recovery in its own section.
  await page.click('.subnav [data-tab="classplay"]');
  const wizardTab = page.locator('[data-action="v7-focus"]').nth(1);
  await wizardTab.click();
  const scope = page.locator('.class-scope').first();
  const rowId = await scope.getAttribute('data-mc');
  assert.notEqual(rowId, 'primary');
  await scope.locator('[data-action="core-special"][data-id="recovery"]').first().click();
  assert.equal(await page.textContent('#dialogTitle'), 'Recover spell slots');
  await page.click('#dialogBody [data-action="close"]');

  // Removing asks first, then is one undo step.
  await page.click('.subnav [data-tab="character"]');
  await page.click(`[data-action="v7-remove-class"][data-id="${rowId}"]`);
  assert.equal(await page.textContent('#dialogTitle'), 'Remove Wizard?');
  await page.click('#dialogBody [data-action="v7-remove-confirm"]');
  assert.equal(await page.locator('[data-v7-level]').count(), 1);
  await page.click('[data-action="undo"]');
  assert.equal(await page.locator('[data-v7-level]').count(), 2);
  assert.deepEqual(errors, []);
});
