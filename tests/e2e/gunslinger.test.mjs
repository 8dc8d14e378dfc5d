// The Firearms page in the page: a new Gunslinger adds a revolver from the catalogue, types its
// carried rounds, reloads and fires it, and a count beyond the cylinder is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fresh } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

test('a revolver is added, reloaded and fired on the Firearms page', async () => {
  const { page, errors } = await fresh(browser, url);
  await page.waitForSelector('#dialog[open]');
  await page.fill('[data-form="name"]', 'Ree');
  await page.selectOption('[data-form="classKey"]', 'gunslinger');
  await page.click('[data-action="profile-create"]');
  await page.waitForFunction(() => !document.getElementById('dialog').open);

  await page.click('#nav [data-tab="gear"]');
  await page.click('.subnav [data-tab="arsenal"]');
  await page.waitForSelector('text=The gunsmith’s bench');
  await page.click('[data-action="gs-add-gun"][data-key="mhp-revolver"]');
  const card = page.locator('.gun-card[data-gun]').first();
  await card.waitFor();
  const id = await card.getAttribute('data-gun');
  const loaded = () => page.inputValue(`[data-gun-field="loaded"][data-id="${id}"]`);
  const reserve = () => page.inputValue(`[data-gun-field="reserve"][data-id="${id}"]`);
  const waitValue = (field, n) =>
    page.waitForFunction(([f, id, n]) => document.querySelector(`[data-gun-field="${f}"][data-id="${id}"]`)?.value === n,
      [field, id, String(n)]);

  // Twenty rounds carried, then a reload fills the cylinder from them.
  await page.fill(`[data-gun-field="reserve"][data-id="${id}"]`, '20');
  await page.press(`[data-gun-field="reserve"][data-id="${id}"]`, 'Tab');
  await waitValue('reserve', 20);
  await page.click(`[data-action="gs-reload"][data-id="${id}"]`);
  await waitValue('loaded', 6);
  assert.equal(await reserve(), '14');

  // Firing spends one round.
  await page.click(`[data-action="v7-ammo"][data-id="${id}"]`);
  await waitValue('loaded', 5);
  assert.equal(await reserve(), '14');

  // More rounds than the cylinder holds are refused and the box shows the stored count again.
  await page.fill(`[data-gun-field="loaded"][data-id="${id}"]`, '9');
  await page.press(`[data-gun-field="loaded"][data-id="${id}"]`, 'Tab');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent.includes('ammunition count'));
  assert.equal(await page.textContent('#toast'), 'Enter a valid ammunition count.');
  await waitValue('loaded', 5);
  assert.equal(await loaded(), '5');
  assert.deepEqual(errors, []);
});
