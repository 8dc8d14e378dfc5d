// What only the page does on the dashboard: live list filters, which token shows as spent, the
// one-shot change effects, filling the three columns and dragging a card by its handle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const record = JSON.parse(readFileSync(join(ROOT, 'bench/fixtures/two-class-20.json'), 'utf8'));
const withDraft = (r = record) => draftScript(JSON.stringify(r));
const wide = { width: 1400, height: 900 };

async function open(size = wide, r = record) {
  // The window has its size before the first render, as a player's window does.
  return fresh(browser, url, withDraft(r), size);
}

test('the inventory filter narrows at once, counts, clears with Escape and with Clear', async () => {
  const { page, errors } = await open();
  await page.click('.pennant[data-tab="gear"]');
  await page.click('details.manage > summary');
  const input = page.locator('[data-live-query="inventory"]');
  await input.waitFor();
  const count = page.locator('[data-live-list="inventory"] .live-count');
  const total = record.inventory.length;
  assert.equal(await count.textContent(), `${total} of ${total} items`);
  const first = record.inventory[0].name;
  await input.fill(first.toUpperCase());
  const matching = record.inventory.filter((x) => x.name.toLowerCase().includes(first.toLowerCase())).length;
  assert.equal(await count.textContent(), `${matching} of ${total} items`);
  await input.fill('no item is called this');
  assert.equal(await count.textContent(), `0 of ${total} items`);
  assert.equal(await page.isVisible('[data-live-list="inventory"] .live-empty'), true);
  // The query survives a redraw made by something else.
  await page.locator('[data-live-list="inventory"] input[type="checkbox"]').first().evaluate((b) => b.click());
  assert.equal(await input.inputValue(), 'no item is called this');
  assert.equal(await count.textContent(), `0 of ${total} items`);
  await input.press('Escape');
  assert.equal(await input.inputValue(), '');
  assert.equal(await count.textContent(), `${total} of ${total} items`);
  await input.fill(first);
  await page.click('[data-action="v14-filter-clear"][data-key="inventory"]');
  await page.waitForFunction(() => document.querySelector('[data-live-query="inventory"]').value === '');
  assert.equal(await count.textContent(), `${total} of ${total} items`);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-live-query')), 'inventory');
  assert.deepEqual(errors, []);
});

test('the pressed token is the one drawn spent; on a fresh page spent ones sit at the right', async () => {
  const { page, errors } = await open();
  const row = page.locator('.crystal-row').first();
  const states = () => row.locator('.crystal').evaluateAll((l) => l.map((c) => (c.classList.contains('spent') ? 'x' : 'o')).join(''));
  const n = await row.locator('.crystal').count();
  assert.ok(n >= 3);
  await row.locator('.crystal').nth(1).click();
  await page.waitForFunction(() => document.querySelector('.crystal-row .crystal:nth-child(2)').classList.contains('spent'));
  assert.equal(await states(), 'o' + 'x' + 'o'.repeat(n - 2));
  assert.match(await row.locator('.crystal').nth(1).getAttribute('aria-label'), /, slot 2 of \d+, spent\. Restore it\.$/);
  await row.locator('.crystal').nth(1).click();
  await page.waitForFunction(() => !document.querySelector('.crystal-row .crystal:nth-child(2)').classList.contains('spent'));
  assert.equal(await states(), 'o'.repeat(n));
  // A fresh page (as after a reload) draws the stored spent use at the right-hand end.
  const key = await row.locator('.crystal').first().getAttribute('data-key');
  const spent = structuredClone(record);
  spent.used = { ...(spent.used || {}), [key]: 1 };
  const again = await open(wide, spent);
  const row2 = again.page.locator('.crystal-row').first();
  assert.equal(await row2.locator('.crystal').evaluateAll((l) => l.map((c) => (c.classList.contains('spent') ? 'x' : 'o')).join('')),
    'o'.repeat(n - 1) + 'x');
  assert.deepEqual(errors, []);
  assert.deepEqual(again.errors, []);
});

test('change effects play after a change, never on the first render, and remove themselves', async () => {
  const { page, errors } = await open();
  assert.equal(await page.locator('.fx-once, .fx-hurt').count(), 0);
  await page.fill('#hp-amount', '3');
  await page.click('.vitality [data-action="damage"]');
  await page.waitForSelector('.vitality.fx-hurt');
  await page.locator('.crystal-row .crystal:not(.spent)').first().click();
  await page.waitForSelector('.crystal .fx-once');
  await page.waitForFunction(() => !document.querySelector('.fx-once, .fx-hurt'), null, { timeout: 3000 });
  assert.deepEqual(errors, []);
});

test('wide windows fill the columns with the remaining cards; narrow ones move nothing', async () => {
  const { page, errors } = await open();
  const inColumns = () => page.locator('.play-col .dash-card').count();
  await page.waitForFunction(() => document.querySelector('.play-col .dash-card'), null, { timeout: 3000 }).catch(() => {});
  assert.ok((await inColumns()) > 0, 'some card moves into a column');
  // The cards stay where they are through a redraw that changes nothing of them.
  await page.click('[data-action="gh-turn"][data-key="action"]');
  await page.waitForFunction(() => document.querySelector('[data-action="gh-turn"][data-key="action"]').getAttribute('aria-pressed') === 'true');
  assert.ok((await inColumns()) > 0);
  // A change inside a moved card is drawn where the card now stands, and every card shows once.
  const column = () => page.evaluate(() => [...document.querySelectorAll('.play-grid > .play-col')]
    .findIndex((c) => c.querySelector('.dash-card[data-card="ready-spells"]')));
  const before = await column();
  assert.ok(before >= 0);
  const slot = page.locator('.crystal-row .crystal:not(.spent)').first();
  await slot.click();
  await page.waitForFunction(() => document.querySelectorAll('.crystal-row .crystal.spent').length === 1);
  const shown = await page.evaluate(() => {
    const all = [...document.querySelectorAll('.dash-card[data-card]')].filter((c) => c.offsetParent);
    return { ids: all.map((c) => c.getAttribute('data-card')), area: !document.querySelector('.table-cards').hidden };
  });
  assert.equal(new Set(shown.ids).size, shown.ids.length);
  // A column growing without a redraw (a section opened) has the columns filled again.
  await page.evaluate((k) => { document.querySelectorAll('.play-grid > .play-col')[k].firstElementChild.style.minHeight = '9000px'; }, before);
  await page.waitForFunction((k) => ![...document.querySelectorAll('.play-grid > .play-col')][k].querySelector('.dash-card[data-card="ready-spells"]'), before, { timeout: 3000 });
  const narrow = await open({ width: 1000, height: 900 });
  assert.equal(await narrow.page.locator('.play-col .dash-card').count(), 0);
  assert.equal(await narrow.page.locator('.companion-seat').evaluate((s) => s.parentElement.classList.contains('play-col') && s.parentElement === s.parentElement.parentElement.lastElementChild), true);
  assert.deepEqual(errors, []);
  assert.deepEqual(narrow.errors, []);
});

test('a card dragged by its handle takes its new place and the core keeps the order; Escape puts it back', async () => {
  const r = structuredClone(record);
  r.customSections = ['One', 'Two', 'Three'].map((name, i) => ({ id: 's' + i, type: 'notes', name, description: name + ' notes',
    source: '', active: true, home: 'play', value: 0, max: 3, bonus: 1, target: 'skill:Perception', condition: 'always', item: '',
    spell: '', recovery: 'long', items: [], preset: '', fields: {} }));
  const { page, errors } = await open({ width: 1000, height: 900 }, r);
  const ids = () => page.locator('.table-cards .dash-card').evaluateAll((l) => l.map((c) => c.getAttribute('data-card')).filter((id) => id.startsWith('custom:')));
  assert.deepEqual(await ids(), ['custom:s0', 'custom:s1', 'custom:s2']);
  const drag = async (from, to, release = true) => {
    const h = await page.locator(`[data-drag-card="${from}"]`).boundingBox();
    const t = await page.locator(`.dash-card[data-card="${to}"]`).boundingBox();
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.move(t.x + t.width / 2, t.y + t.height * 0.8, { steps: 6 });
    if (release) await page.mouse.up();
  };
  await drag('custom:s0', 'custom:s2', false);
  await page.keyboard.press('Escape');
  await page.mouse.up();
  assert.deepEqual(await ids(), ['custom:s0', 'custom:s1', 'custom:s2']);
  await drag('custom:s0', 'custom:s2');
  assert.deepEqual(await ids(), ['custom:s1', 'custom:s2', 'custom:s0']);
  assert.equal(await page.locator('.drag-ghost').count(), 0);
  // The core kept the order: a redraw for something else draws it the same way.
  await page.click('[data-action="gh-turn"][data-key="action"]');
  await page.waitForFunction(() => document.querySelector('[data-action="gh-turn"][data-key="action"]').getAttribute('aria-pressed') === 'true');
  assert.deepEqual(await ids(), ['custom:s1', 'custom:s2', 'custom:s0']);
  assert.deepEqual(errors, []);
});

test('a page left and come back to shows what changed meanwhile, its cards filled again', async () => {
  const { page, errors } = await open();
  const heading = { character: 'Ability scores', journal: 'Journal entries', play: 'Vitality' };
  const tab = async (name) => {
    await page.evaluate((n) => document.querySelector(`[data-action="tab"][data-tab="${n}"]`).click(), name);
    await page.waitForFunction((h) => [...document.querySelectorAll('#main h2')].some((x) => x.textContent.startsWith(h)), heading[name]);
  };
  await tab('character');
  const hp = () => page.locator('.vitality .hp-now').first().textContent();
  const before = Number(await hp());
  await tab('play');
  await page.fill('#hp-amount', '3');
  await page.click('.vitality [data-action="damage"]');
  await page.waitForFunction((n) => document.querySelector('.vitality .hp-now').textContent === String(n), before - 3);
  await tab('journal');
  await tab('character');
  assert.equal(Number(await hp()), before - 3);
  assert.equal(await page.locator('main .vitality').count(), 1);
  await tab('play');
  await page.waitForFunction(() => document.querySelector('.play-col .dash-card'), null, { timeout: 3000 });
  assert.equal(await page.locator('.table-cards > .fill-stub').count() + await page.locator('.table-cards > .dash-card').count(),
    await page.locator('.dash-card[data-card]').count());
  assert.deepEqual(errors, []);
});
