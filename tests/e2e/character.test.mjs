// The Character page as a player uses it: numbers open their breakdowns, training changes them,
// the score builder and the class choices act on the record.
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

test('numbers open their breakdowns and follow training', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="character"]');
  const ac = page.locator('.stat [data-action="v8-stat"][data-key="ac"]');
  assert.equal(await ac.textContent(), '24');
  await ac.click();
  assert.equal(await page.textContent('#dialogTitle'), 'Armour Class · 24');
  const lines = await page.$$eval('#dialogBody tr.on td.num', (tds) => tds.map((td) => Number(td.textContent.replace('−', '-'))));
  assert.equal(lines.reduce((a, b) => a + b, 0), 24);
  await page.click('#dialogBody [data-action="close"]');

  const save = page.locator('[data-action="v8-stat"][data-key="save:int"]');
  const before = await save.textContent();
  await page.check('[data-field="saves.int"]');
  assert.equal(Number(await save.textContent()), Number(before) + 6);

  // A skill's training select: expertise doubles the proficiency bonus.
  await page.selectOption('[data-field="skills.History"]', '2');
  assert.equal(await page.locator('[data-action="v8-stat"][data-key="skill:History"]').textContent(), '+11');
  assert.deepEqual(errors, []);
});

test('class build choices keep their limits', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="character"]');
  await page.click('.subnav [data-tab="classplay"]');
  // The Warlock row is a further class: its tab shows its choices in its own class scope.
  await page.click('[data-action="v7-focus"][data-id="row-warlock"]');
  const scope = page.locator('.class-scope[data-mc="row-warlock"]');
  await scope.locator('[data-core-choice="options"][value="Armor of Shadows"]').check();
  assert.equal(await scope.locator('[data-core-choice="options"][value="Armor of Shadows"]').isChecked(), true);
  await page.click('[data-action="v7-focus"][data-id="primary"]');
  const paladin = page.locator('.class-scope[data-mc="primary"]');
  await paladin.locator('[data-core-choice="classSkills"][value="Religion"]').click();
  assert.equal(await page.textContent('#toast'), 'Selection limit reached.');
  assert.equal(await paladin.locator('[data-core-choice="classSkills"][value="Religion"]').isChecked(), false);
  assert.deepEqual(errors, []);
});

test('Magic Initiate choices on the Features page; an opened section stays open across redraws', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="character"]');
  await page.click('.subnav [data-tab="features"]');
  await page.locator('summary', { hasText: /^Origin Feats$/ }).click();
  await page.locator('[data-core-choice="feats"][value="Magic Initiate"]').check();
  // The feat's folded list was opened by the player and stays open after the change redraws.
  assert.equal(await page.locator('details:has([value="Magic Initiate"])').getAttribute('open'), '');
  await page.selectOption('[data-v7-initiate="list"]', 'cleric');
  for (const id of ['guidance', 'sacred-flame']) await page.locator(`[data-v7-initiate-cantrip="${id}"]`).check();
  await page.locator('[data-v7-initiate-cantrip="thaumaturgy"]').click();
  assert.equal(await page.textContent('#toast'), 'Choose two cantrips.');
  assert.equal(await page.locator('[data-v7-initiate-cantrip="thaumaturgy"]').isChecked(), false);
  assert.equal(await page.locator('[data-v7-initiate-cantrip="guidance"]').isChecked(), true);
  await page.selectOption('[data-v7-initiate="spell"]', 'bless');
  await page.click('#nav [data-tab="magic"]');
  assert.ok(await page.locator('.spell-rows .spell-row', { hasText: 'Bless' }).count() >= 1);
  assert.deepEqual(errors, []);
});
