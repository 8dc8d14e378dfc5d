// A session played from At the table: hit points, a spell slot, the turn, a long rest and undo,
// with the numbers the page shows equal to the command-line derivation of the same file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const file = join(ROOT, 'bench/fixtures/two-class-20.json');
const withDraft = draftScript(readFileSync(file, 'utf8'));

test('a game session from At the table, undo included', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  // The page opens on At the table, and its numbers are the derived ones.
  const derived = JSON.parse(execFileSync(join(ROOT, 'dist/bin/sheet'), ['derive', file], { encoding: 'utf8' }));
  const plaque = (key) => page.textContent(`.stat-rail [data-action="v8-stat"][data-key="${key}"]`);
  assert.equal(await plaque('ac'), String(derived.ac));
  assert.equal(await plaque('dc'), String(derived.spellSaveDc));

  const hp = () => page.textContent('.vitality .hp-now');
  const waitHp = (n) => page.waitForFunction((n) => document.querySelector('.vitality .hp-now')?.textContent === n, String(n));
  const hit = async (action, amount) => {
    await page.fill('#hp-amount', String(amount));
    await page.click(`.vitality [data-action="${action}"]`);
  };
  const full = Number(await hp());
  await hit('damage', 10);
  await waitHp(full - 10);
  await hit('heal', 4);
  await waitHp(full - 6);

  // A level-1 slot spent from its crystals; the turn's action marked and a new turn begun.
  const level1 = page.locator('.crystal-row').first();
  await level1.locator('.crystal:not(.spent)').first().click();
  await page.waitForFunction(() => document.querySelector('.crystal-row .small')?.textContent.includes('3 of 4'));
  await page.click('[data-action="gh-turn"][data-key="action"]');
  await page.waitForSelector('[data-action="gh-turn"][data-key="action"][aria-pressed="true"]');
  await page.click('[data-action="gh-turn-next"]');
  await page.waitForSelector('[data-action="gh-turn"][data-key="action"][aria-pressed="false"]');

  // A long rest brings back hit points and the slot; undo takes the rest back whole.
  await page.click('[data-action="long"]');
  await page.click('#dialog [data-action="v8-rest"]');
  await waitHp(full);
  assert.match(await page.textContent('.crystal-row .small'), /4 of 4/);
  await page.click('.vitality [data-action="undo"]');
  await waitHp(full - 6);
  assert.match(await page.textContent('.crystal-row .small'), /3 of 4/);

  // The wheel: choosing Wisdom shows its save and skills.
  await page.click('.medallion[data-key="wis"]');
  await page.waitForSelector('.medallion[data-key="wis"][aria-pressed="true"]');
  assert.match(await page.textContent('.ability-detail'), /Wisdom[\s\S]*Perception[\s\S]*Insight|Wisdom[\s\S]*Insight[\s\S]*Perception/);

  // Paper shows the record alone: name, numbers, attacks, spells and features, no controls.
  await page.click('[data-action="v10-print"]');
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.isVisible('#main'), false);
  const paper = await page.textContent('#print-record');
  assert.match(paper, /Isolde Varn/);
  assert.match(paper, new RegExp(`Armour Class ${derived.ac}`));
  assert.match(paper, /Attacks[\s\S]*Spells[\s\S]*Features and feats/);
  assert.equal(await page.locator('#print-record button').count(), 0);
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(errors, []);
  await page.context().close();
});
