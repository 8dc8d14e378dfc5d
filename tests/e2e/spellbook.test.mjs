// The Spellbook page as a player uses it: choosing a spell shows it and the choice survives the
// next redraw, crystals spend and restore slots, and a cast goes through the dialog and spends the
// chosen slot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const draft = readFileSync(join(ROOT, 'bench/fixtures/wizard-60-spells.json'), 'utf8');
const withDraft = draftScript(draft);

test('choosing, spending and casting on the Spellbook page', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="magic"]');
  await page.waitForSelector('.spellbook .crystal');
  assert.match(await page.textContent('.spellbook-head h2'), /48 shown/);

  // Choosing a row shows its spell.
  const label = page.locator('.spell-rows .spell-row').nth(5);
  const name = (await label.locator('strong').textContent()).trim();
  await label.click();
  assert.equal((await page.locator('.spell-detail h3').textContent()).trim(), name);
  assert.equal(await page.locator('.spell-rows .spell-row[aria-pressed="true"]').count(), 1);

  // A crystal spends a slot and redraws; the chosen spell stays chosen.
  const level1 = page.locator('.crystal-row').first();
  assert.match(await level1.textContent(), /Level 1 · 3 of 4 available/);
  await level1.locator('.crystal:not(.spent)').first().click();
  assert.match(await page.locator('.crystal-row').first().textContent(), /Level 1 · 2 of 4 available/);
  assert.equal((await page.locator('.spell-detail h3').textContent()).trim(), name);
  await page.locator('.crystal-row').first().locator('.crystal.spent').first().click();
  assert.match(await page.locator('.crystal-row').first().textContent(), /Level 1 · 3 of 4 available/);

  // Filters and folded levels.
  await page.click('[data-action="gh-spell-filter"][data-key="unprepared"]');
  assert.match(await page.textContent('.spellbook-head h2'), /12 shown/);
  await page.click('[data-action="gh-spell-filter"][data-key="ready"]');
  await page.click('[data-action="gh-spell-level"][data-level="0"]');
  assert.equal(await page.getAttribute('[data-action="gh-spell-level"][data-level="0"]', 'aria-expanded'), 'false');

  // Cast a levelled spell with a level-3 slot.
  const row = page.locator('.spell-level:has([data-level="1"]) .spell-rows .spell-row').first();
  const spell = (await row.locator('strong').textContent()).trim();
  await row.click();
  await page.locator('.spell-detail [data-action="core-cast"]').click();
  assert.equal(await page.textContent('#dialogTitle'), spell);
  await page.selectOption('#dialogBody [data-form="method"]', 'slot:3');
  await page.click('#dialogBody [data-action="v7-cast"]');
  assert.equal(await page.isVisible('#dialog'), false);
  const level3 = page.locator('.crystal-row', { hasText: 'Level 3 ·' });
  assert.match(await level3.textContent(), /Level 3 · 0 of 3 available/);
  assert.deepEqual(errors, []);
});

test('a custom spell from the Spellbook', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="magic"]');
  await page.click('.spellbook-head [data-action="add-spell"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Add spell');
  await page.fill('#dialogBody [data-edit="name"]', '<b>Glow</b>');
  await page.fill('#dialogBody [data-edit="max"]', '2');
  await page.click('#dialogBody [data-action="editor-save"]');
  await page.click('[data-action="gh-spell-filter"][data-key="all"]');
  const row = page.locator('.spell-rows .spell-row', { hasText: '<b>Glow</b>' });
  await row.click();
  const detail = page.locator('.spell-detail');
  assert.equal((await detail.locator('h3').textContent()).trim(), '<b>Glow</b>');
  assert.equal(await detail.locator('.crystal').count(), 2);
  await detail.locator('[data-action="gh-custom-cast"]').click();
  assert.equal(await page.textContent('#dialogTitle'), 'Cast <b>Glow</b>');
  await page.click('#dialogBody [data-action="gh-custom-cast-confirm"]');
  assert.equal(await page.locator('.spell-detail .crystal.spent').count(), 0,
    'a cantrip casts without spending its own uses');
  assert.deepEqual(errors, []);
});
