// A checklist of the player's own on At the table: made in the section editor, ticked on its card,
// and still there, tick included, after the page is reloaded from the draft.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

// The fixture is put in place once: a reload must find the draft the page itself wrote.
const withDraft = `if (!sessionStorage.getItem('cards-seeded')) { sessionStorage.setItem('cards-seeded', '1'); ${draftScript(
  readFileSync(join(ROOT, 'bench/fixtures/two-class-20.json'), 'utf8'))} }`;

test('a checklist section is added, ticked and kept across a reload', async () => {
  const { context, page, errors } = await fresh(browser, url, withDraft);
  await page.click('[data-action="v8-section-new"]');
  await page.waitForSelector('#dialog [data-v8-edit="type"]');
  // Choosing the kind redraws the editor with the checklist's own fields.
  await page.selectOption('#dialog [data-v8-edit="type"]', 'checklist');
  await page.waitForSelector('#dialog [data-v8-edit-items]');
  await page.fill('#dialog [data-v8-edit="name"]', 'Before we ride');
  await page.fill('#dialog [data-v8-edit-items]', 'Oil the tack\nBuy rations');
  await page.click('#dialog [data-action="v8-section-save"]');

  const card = page.locator('.dash-card', { hasText: 'Before we ride' });
  await card.waitFor();
  const second = card.locator('[data-v8-check][data-i="1"]');
  await second.check();
  await page.waitForFunction(() => document.querySelector('.dash-card [data-v8-check][data-i="1"]')?.checked === true);

  // The draft keeps it: a reload shows the card with the second line ticked.
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  const again = page.locator('.dash-card', { hasText: 'Before we ride' });
  await again.waitFor();
  assert.equal(await again.locator('[data-v8-check][data-i="0"]').isChecked(), false);
  assert.equal(await again.locator('[data-v8-check][data-i="1"]').isChecked(), true);
  assert.deepEqual(errors, []);
  await context.close();
});
