// The Loadout page by keyboard and by dragging: selecting, the equip preview and its Apply,
// attunement, and real mouse drags onto the slots, the sockets and back into the pack.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const rules = (set) => ({ enabled: true, activation: 'equipped', requiresAttunement: false, armour: '', weaponId: '',
  magic: 0, bonuses: {}, ...set });
const item = (id, name, set = {}) => ({ id, name, qty: 1, weight: 1, container: 'On person', grade: 'Ordinary',
  carried: true, equipped: false, attuned: false, weightless: false, paperwork: '', notes: '', ...set });

// A Paladin (shield and heavy armour training, Dexterity 10) with a longsword and shield in hand.
const record = JSON.parse(readFileSync(join(ROOT, 'bench/fixtures/paladin-warlock-20.json'), 'utf8'));
record.attacks = [];
record.inventory = [
  item('ls', 'Longsword', { equipped: true, mechanics: rules({ weaponKey: 'longsword' }) }),
  item('sh', 'Shield', { equipped: true, mechanics: rules({ armour: 'shield' }) }),
  item('gs', 'Greatsword', { mechanics: rules({ weaponKey: 'greatsword' }) }),
  item('cm', 'Chain mail', { weight: 55, mechanics: rules({ armour: 'chainmail' }) }),
  item('po', 'Potion of healing', { qty: 2 }),
  item('ring', 'Ring of protection', { mechanics: rules({ activation: 'attuned', requiresAttunement: true, bonuses: { ac: 1 } }) }),
];
const withDraft = draftScript(JSON.stringify(record));

async function openLoadout(page) {
  await page.click('#nav [data-tab="gear"]');
  await page.waitForSelector('.loadout');
}
const slotText = (page, slot) => page.textContent(`.gh-slot[data-drop="${slot}"]`);
const ac = (page) => page.textContent('.loadout-figure [data-action="v8-stat"][data-key="ac"]');
const draft = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quellmar-binder-folio-draft-v1')));

test('the Loadout works by keyboard', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  await openLoadout(page);
  assert.equal(await ac(page), '12');
  assert.match(await slotText(page, 'main'), /Longsword/);
  assert.match(await slotText(page, 'off'), /Shield/);

  // Select the greatsword with the keyboard; selecting never equips it.
  await page.focus('.inv-list [data-drag-item="gs"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.loadout-detail [data-action="gh-compare"]');
  assert.equal((await draft(page)).inventory[2].equipped, false);

  // The preview names what moves; Apply makes the change.
  await page.focus('.loadout-detail [data-action="gh-compare"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#dialogTitle'), 'Equip Greatsword?');
  const body = await page.textContent('#dialogBody');
  assert.match(body, /Armour Class 12 becomes 10\./);
  assert.match(body, /Your hands are full, so Longsword goes to the belt\./);
  assert.match(body, /Shield comes off\./);
  assert.equal((await draft(page)).inventory[2].equipped, false, 'the preview changed the record');
  await page.focus('#dialogBody [data-action="gh-apply"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#toast'),
    'Greatsword equipped. Your hands are full, so Longsword goes to the belt. Shield comes off. Armour Class 10.');
  assert.match(await slotText(page, 'main'), /Greatsword/);
  assert.match(await slotText(page, 'belt'), /Longsword/);
  assert.match(await slotText(page, 'off'), /Free hand/);

  // Draw the swap weapon back from the belt with its button.
  await page.focus('.gh-slot[data-drop="belt"] [data-action="gh-draw"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#toast'), 'Longsword drawn. Greatsword put away.');
  assert.match(await slotText(page, 'main'), /Longsword/);

  // Attune the ring: its +1 then counts.
  await page.focus('.inv-list [data-drag-item="ring"]');
  await page.keyboard.press('Enter');
  await page.focus('.loadout-detail [data-action="gh-attune"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#toast'), 'Ring of protection attuned. 1 of 3 attunement slots used.');
  assert.equal(await ac(page), '11');
  assert.deepEqual(errors, []);
});

async function drag(page, from, to, check) {
  const a = await page.locator(from).first().boundingBox();
  const b = await page.locator(to).first().boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 8, a.y + a.height / 2 + 8, { steps: 4 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 12 });
  if (check) await check();
  await page.mouse.up();
}

test('the Loadout works by dragging', async () => {
  const { page, errors } = await fresh(browser, url, withDraft);
  // Source and target both in view: a drag does not scroll the page.
  await page.setViewportSize({ width: 1280, height: 2200 });
  await openLoadout(page);

  // While the chain mail is dragged the armour slot is outlined as a target; the hands are not.
  await drag(page, '.inv-list [data-drag-item="cm"]', '.gh-slot[data-drop="armour"]', async () => {
    assert.equal(await page.locator('.gh-slot[data-drop="armour"].drop-ok').count(), 1);
    assert.equal(await page.locator('.gh-slot[data-drop="main"].drop-ok').count(), 0);
  });
  await page.waitForFunction(() => /Chain mail/.test(document.querySelector('.gh-slot[data-drop="armour"]').textContent));
  assert.equal(await page.textContent('#toast'), 'Chain mail equipped. Armour Class 19.');
  assert.equal(await ac(page), '19');  // 16 + shield 2 + the Defense style while armoured
  assert.equal(await page.locator('[data-drop].drop-ok').count(), 0, 'outlines stay after the drag');

  // A refused drop says why and changes nothing.
  const before = JSON.stringify(await draft(page));
  await drag(page, '.inv-list [data-drag-item="po"]', '.gh-slot[data-drop="main"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('does not go'));
  assert.equal(await page.textContent('#toast'), 'Potion of healing does not go in the main hand slot.');
  assert.equal(JSON.stringify(await draft(page)), before);

  // The greatsword onto the main hand makes room; the shield back into the pack.
  await drag(page, '.inv-list [data-drag-item="gs"]', '.gh-slot[data-drop="main"]');
  await page.waitForFunction(() => /Greatsword/.test(document.querySelector('.gh-slot[data-drop="main"]').textContent));
  assert.match(await page.textContent('#toast'), /^Greatsword equipped in the main hand\./);
  assert.match(await slotText(page, 'belt'), /Longsword/);

  // A ring onto an attunement socket, then out again into the pack.
  await drag(page, '.inv-list [data-drag-item="ring"]', '.gh-socket[data-drop="attune"]');
  await page.waitForSelector('.gh-socket.filled [data-drag-item="ring"]');
  assert.equal(await page.textContent('#toast'), 'Ring of protection attuned. 1 of 3 attunement slots used.');
  await drag(page, '.gh-socket.filled [data-drag-item="ring"]', '.loadout-pack');
  await page.waitForFunction(() => !document.querySelector('.gh-socket.filled'));
  assert.equal(await page.textContent('#toast'), 'Attunement to Ring of protection ended.');
  const saved = await draft(page);
  assert.equal(saved.inventory[3].equipped, true);
  assert.equal(saved.inventory[2].hand, 'main');
  assert.equal(saved.inventory[0].stowed, true);
  assert.equal(saved.inventory[5].attuned, false);
  assert.deepEqual(errors, []);
});
