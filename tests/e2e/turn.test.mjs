// The vitality panel in the page: the amount box feeds damage and healing, death saves appear
// while down, refusals leave the numbers alone, and Undo steps back one action at a time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const draft = readFileSync(join(ROOT, 'bench/fixtures/paladin-warlock-20.json'), 'utf8');
const withDraft = draftScript(draft);

test('damage, healing, death saves and undo in the vitality panel', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="character"]');
  const hp = () => page.textContent('.vitality .hp-now');
  const waitHp = (n) => page.waitForFunction((n) => document.querySelector('.vitality .hp-now')?.textContent === n, String(n));
  const hit = async (action, amount) => {
    await page.fill('#hp-amount', String(amount));
    await page.click(`.vitality [data-action="${action}"]`);
  };
  assert.equal(await hp(), '18');

  await hit('damage', 5);
  await waitHp(13);
  await hit('damage', 30);
  await waitHp(0);
  assert.match(await page.textContent('.vitality'), /Down\. Record death saves below\./);
  // The first failure dot marks one failure; pressing it again removes it.
  const dot = page.locator('.vitality .death-saves [data-action="v10-death"][data-key="df"]').first();
  await dot.click();
  await page.waitForSelector('.vitality .death-saves [data-key="df"][aria-pressed="true"]');
  assert.equal(await page.locator('.vitality [data-key="df"][aria-pressed="true"]').count(), 1);

  // A fraction is refused with a notice and stores nothing.
  await hit('damage', '2.5');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent.includes('whole number'));
  assert.equal(await page.textContent('#toast'), 'Enter the damage as a whole number from 0 to 9999.');
  assert.equal(await hp(), '0');

  // Undo takes back the failure, then the second hit.
  await page.click('.vitality [data-action="undo"]');
  await page.waitForFunction(() => !document.querySelector('.vitality [data-key="df"][aria-pressed="true"]'));
  await page.click('.vitality [data-action="undo"]');
  await waitHp(13);
  assert.doesNotMatch(await page.textContent('.vitality'), /Down\./);

  // Down again, then healed: the death saves go and the counts are cleared.
  await hit('damage', 13);
  await waitHp(0);
  await dot.click();
  await page.waitForSelector('.vitality .death-saves [data-key="df"][aria-pressed="true"]');
  await hit('heal', 4);
  await waitHp(4);
  assert.doesNotMatch(await page.textContent('.vitality'), /Down\./);
  assert.equal(await page.locator('.vitality [data-key="df"][aria-pressed="true"]').count(), 0);

  // Temporary hit points: a smaller amount replaces the larger one with a warning.
  await hit('gh-temp', 8);
  await page.waitForFunction(() => document.querySelector('.vitality .hp-line')?.textContent.includes('8 temporary HP'));
  await hit('gh-temp', 5);
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent.includes('do not stack'));
  assert.equal(await page.textContent('#toast'), 'Temporary hit points do not stack: 8 replaced by 5. Undo keeps the 8.');
  assert.deepEqual(errors, []);
});
