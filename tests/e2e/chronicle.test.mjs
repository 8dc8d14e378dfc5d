// The item catalogue and the Chronicle in the page: results follow every keystroke while the
// search box keeps its focus, an item is added by its button, a spell opens from the spell list,
// and guilds, jobs and the journal are recorded through their editors and survive a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const record = JSON.parse(readFileSync(join(ROOT, 'bench/fixtures/new-character.json'), 'utf8'));
const withDraft = draftScript(JSON.stringify(record));
// The same draft, stored only when there is none yet, so a reload reads what the page wrote.
const onceDraft = `if (!localStorage.getItem('quellmar-binder-folio-draft-v1')) { ${withDraft} }`;
const draft = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quellmar-binder-folio-draft-v1')));

test('the catalogue searches as the player types and adds by button', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await page.click('#nav [data-tab="gear"]');
  await page.click('.loadout-pack [data-action="gh-cat-open"]');
  assert.equal(await page.textContent('#dialogTitle'), 'Item catalogue');
  const count = () => page.textContent('#ghCatList .cat-count');
  assert.equal(await count(), '632 of 632 items');

  await page.click('#ghCatSearch');
  for (const key of 'SWORD LÓNG') await page.keyboard.type(key);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ghCatSearch', 'typing lost the focus');
  assert.equal(await page.inputValue('#ghCatSearch'), 'SWORD LÓNG');
  const rows = await page.$$eval('#ghCatList .cat-row strong', (els) => els.map((e) => e.textContent));
  assert.ok(rows.includes('Longsword'), rows.join(', '));

  await page.click('#ghCatList .cat-row:has(strong:text-is("Longsword"))');
  await page.waitForSelector('#ghCatDetail [data-action="gh-cat-add"]');
  assert.match(await page.textContent('#ghCatDetail'), /Adds the weapon to your inventory and its attack to the Attacks panel\./);
  await page.fill('#ghCatQty', '2');
  await page.click('#ghCatDetail [data-action="gh-cat-add"]');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent.includes('Longsword'));
  const saved = await draft(page);
  const sword = saved.inventory.find((x) => x.cat === 'Longsword');
  assert.equal(sword.qty, 2);
  assert.equal(saved.attacks.find((a) => a.id === sword.mechanics.weaponId).weaponKey, 'longsword');

  // The spell list: a search narrows it, a row opens the spell's reader.
  await page.click('[data-action="gh-cat-mode"][data-id="spells"]');
  await page.click('#ghCatSearch');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('fire bolt');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ghCatSearch');
  await page.click('#ghCatList [data-action="core-spell-read"]:has(strong:text-is("Fire Bolt"))');
  assert.equal(await page.textContent('#dialogTitle'), 'Fire Bolt · 2024');
  assert.deepEqual(errors, []);
});

test('guilds, a job and a journal entry are kept across a reload', async () => {
  const { page, errors } = await fresh(browser, url, onceDraft);
  await page.click('#nav [data-tab="journal"]');
  await page.waitForSelector('.guild-banners');
  await page.click('.guild-banner:nth-child(3)');
  await page.click('.guild-record [data-action="add-record"]');
  await page.selectOption('#dialogBody select[data-edit="rank"]', 'C');
  await page.click('#dialogBody [data-action="editor-save"]');
  await page.waitForSelector('.guild-record .rank-ladder .now');
  assert.equal(await page.textContent('.guild-record .rank-ladder .now'), 'C');

  await page.click('[data-action="add-record"][data-list="jobs"]');
  await page.fill('#dialogBody input[data-edit="name"]', 'Escort the salt wagons');
  await page.fill('#dialogBody textarea[data-edit="terms"]', 'Three days to the coast.');
  await page.click('#dialogBody [data-action="editor-save"]');
  await page.click('[data-action="add-journal"]');
  await page.fill('#dialogBody input[data-edit="title"]', 'First night');
  await page.fill('#dialogBody textarea[data-edit="text"]', 'Rain on the gate.');
  await page.click('#dialogBody [data-action="editor-save"]');
  await page.fill('[data-v13-travel="bright"]', '-5');
  await page.press('[data-v13-travel="bright"]', 'Tab');

  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  await page.click('#nav [data-tab="journal"]');
  const main = await page.textContent('#main');
  for (const text of ['Escort the salt wagons', 'Three days to the coast.', 'First night', 'Rain on the gate.']) assert.ok(main.includes(text), text);
  const saved = await draft(page);
  assert.deepEqual(saved.guilds.map((g) => [g.name, g.rank]), [['Carters’ Guild', 'C']]);
  assert.equal(saved.travel.bright, 0);
  assert.deepEqual(errors, []);
});
