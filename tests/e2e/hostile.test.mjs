// Hostile text everywhere: markup and script payloads in every text field of the record and in the
// file name, then every page and every dialog the pages open, drawn in Chromium. Nothing runs and
// every text shows literally. Pages, buttons and fields are found on the page itself, so new ones
// are covered as they are added.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, tmp, ROOT } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const KEY = 'quellmar-binder-folio-draft-v1';
// Each payload is fenced by its own marker: where the marker shows, the whole payload must show
// with it, or part of it was read as markup.
const RAW = JSON.parse(readFileSync(join(ROOT, 'tests/corpus/hostile-text.json'), 'utf8'));
const PAYLOADS = RAW.map((p, i) => `hx${i}z ${p.replaceAll('{N}', String(i))} hx${i}z`);
const payload = (n) => PAYLOADS[n % PAYLOADS.length];

// Members the import checks as keys of the rules, not free text.
const KEYS = new Set(['app', 'id', 'classKey', 'castingAbility', 'cult', 'acMode', 'textSize', 'portrait', 'savedAt',
  'brand', 'voidVestige', 'recovery', 'ability', 'originAbility', 'key', 'season']);

// Entries of the record's lists, every text member holding a payload.
function entries(n) {
  const t = () => payload(n++);
  return {
    inventory: [{ id: 'i1', name: t(), qty: 1, weight: 1, container: t(), grade: t(), carried: true, equipped: false,
      attuned: false, weightless: false, paperwork: t(), notes: t() }],
    attacks: [{ id: 'a1', name: t(), ability: 'auto', proficient: true, dice: '1d6', type: t(), range: t(), addMod: true,
      magic: 0, hitBonus: 0, damageBonus: 0, ranged: false, finesse: false, heavy: false, unarmed: false, dueling: false,
      notes: t(), proficiencyMode: 'manual' }],
    effects: [{ id: 'e1', name: t(), text: t(), active: true, source: t(), duration: t(), cost: t(), when: t(), place: '',
      max: 2, recovery: 'long', bonuses: { ac: 0 } }],
    spells: [{ id: 's1', name: t(), level: 1, school: t(), time: t(), range: t(), components: t(), duration: t(),
      source: t(), text: t(), concentration: false, ritual: false, max: 1, recovery: 'long' }],
    journal: [{ title: t(), date: t(), text: t() }],
    factions: [{ name: t(), relationship: t(), notes: t() }],
    licences: [{ name: t(), issuer: t(), notes: t() }],
    quests: [{ name: t(), status: t(), notes: t() }],
    log: [{ time: t(), text: t() }],
    resources: [{ id: 'r1', name: t(), max: 3, recovery: 'long', notes: t() }],
    guilds: [{ id: 'g1', name: t(), rank: 'F', active: true, notes: t() }],  // a rank is one of the nine
    jobs: [{ id: 'j1', name: t(), guild: t(), cross: t(), rank: t(), client: t(), terms: t(), bonus: t(), mustNot: t(),
      expires: t(), status: t(), notes: t() }],
    customSections: [{ id: 'sec-1', type: 'notes', name: t(), description: t(), source: t(), target: '', condition: '',
      item: t(), active: true, home: 'play', items: [{ text: t(), done: false }], recovery: 'manual', value: 0, max: 0, bonus: 0 }],
  };
}

// Loads a record through the page as a chosen file does; true when the page took it.
async function offer(page, record, name = 'probe.json') {
  return page.evaluate(([text, n]) => {
    window.hollmere.send({ type: 'fileText', payload: { source: 'input', name: n, text } });
    return document.getElementById('toast').textContent === 'Character loaded.';
  }, [JSON.stringify(record), name]);
}

// Every text path of a record: [path, value].
function textPaths(v, path = [], out = []) {
  if (typeof v === 'string') out.push(path);
  else if (Array.isArray(v)) v.forEach((e, i) => textPaths(e, [...path, i], out));
  else if (v && typeof v === 'object') for (const k of Object.keys(v)) textPaths(v[k], [...path, k], out);
  return out;
}
const setAt = (obj, path, value) => { let o = obj; for (const k of path.slice(0, -1)) o = o[k]; o[path.at(-1)] = value; };

// Runs in the page: what ran, what markup the payloads made, which texts were cut apart.
function inspect(payloads) {
  const problems = [];
  const markers = payloads.map((_, i) => `hx${i}z`);
  const checkText = (where, s) => {
    if (!s || !s.includes('hx')) return;
    markers.forEach((m, i) => { if (s.includes(m) && !s.includes(payloads[i])) problems.push(`${where}: payload ${i} not shown literally: ${s.slice(0, 160)}`); });
  };
  for (const el of document.querySelectorAll('body *')) {
    for (const a of el.attributes) {
      if (/^on/i.test(a.name)) problems.push(`<${el.tagName.toLowerCase()}> carries ${a.name}`);
      if (['href', 'src', 'action', 'formaction', 'srcdoc'].includes(a.name) && /hx\d+z|javascript:/i.test(a.value))
        problems.push(`<${el.tagName.toLowerCase()}> ${a.name}=${a.value.slice(0, 80)}`);
      checkText(`<${el.tagName.toLowerCase()} ${a.name}>`, a.value);
    }
    // The page's own scripts sit at the end of the body; nothing else may bring one.
    const own = el.tagName === 'SCRIPT' && el.parentElement === document.body;
    if (['SCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'BASE', 'META', 'MATH', 'FORM'].includes(el.tagName) && !own)
      problems.push(`<${el.tagName.toLowerCase()}> in the page`);
    if ((el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') && el.value) checkText(`value of ${el.getAttribute('data-field') || el.tagName}`, el.value);
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) checkText(`text in <${n.parentElement.tagName.toLowerCase()}>`, n.data);
  checkText('window title', document.title);
  if (window.__ranList.length) problems.push(`script ran: payloads ${window.__ranList.join(', ')}`);
  return problems;
}

const SKIP = new Set(['save', 'download', 'load', 'v5-load-continue', 'portrait', 'v10-print', 'v8-original', 'undo', 'gh-jump']);

test('markup and script in every text field and the file name show literally on every page and dialog', async (t) => {
  // Payloads call __ran(n): a payload that runs leaves its number behind.
  const { context, page, errors } = await fresh(browser, url, () => {
    window.__ranList = [];
    window.__ran = (n) => window.__ranList.push(n);
    // The plain file input and downloads, which the browser tests can drive.
    delete window.showSaveFilePicker;
    delete window.showOpenFilePicker;
  });
  const alerted = [];
  page.on('dialog', (d) => { alerted.push(d.message()); d.dismiss(); });

  // A character of the page's own making is the base record.
  await page.waitForSelector('#dialog[open]');
  await page.fill('[data-form="name"]', 'Base');
  await page.click('[data-action="profile-create"]');
  const base = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), KEY));

  // Every text member the import accepts with a payload in it keeps one; the lists get entries.
  let record = structuredClone(base);
  let n = 0;
  const refused = [];
  for (const [list, value] of Object.entries(entries(1000))) {
    const trial = structuredClone(record);
    trial[list] = value;
    if (await offer(page, trial)) record = trial;
    else refused.push(`${list}: ${await page.textContent('#toast')}`);
  }
  for (const path of textPaths(record)) {
    if (KEYS.has(path.at(-1)) || path[0] === 'migration') continue;
    const trial = structuredClone(record);
    setAt(trial, path, payload(n));
    if (await offer(page, trial)) { record = trial; n++; }
  }
  assert.deepEqual(refused, [], 'every list of the record takes entries with hostile texts');
  assert.equal(record.name.includes('hx'), true);
  assert.ok(n > 20, `only ${n} text fields took a payload`);

  // Loaded from a file whose name is hostile too.
  const dir = tmp();
  const fileName = '<img src=x onerror=__ran(99)>.json';
  writeFileSync(join(dir, fileName), JSON.stringify(record));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.evaluate(() => window.hollmere.send({ type: 'click', action: 'v5-load-continue', data: {} }))]);
  await chooser.setFiles(join(dir, fileName));
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Character loaded.');
  assert.equal(await page.textContent('#saveStatus'), `Loaded ${fileName}`);
  assert.equal(await page.title(), `${record.name} · Hollmere Character Tool`);
  const hostileDraft = await page.evaluate((k) => localStorage.getItem(k), KEY);

  // Saving suggests a file name made of safe characters only.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="save"]')]);
  assert.match(download.suggestedFilename(), /^[A-Za-z0-9_-]+\.json$/);

  const problems = [];
  const look = async (where) => {
    for (const p of await page.evaluate(inspect, PAYLOADS)) problems.push(`${where}: ${p}`);
  };
  // Back to the hostile character when an action changed it.
  const restore = async () => {
    const now = await page.evaluate((k) => localStorage.getItem(k), KEY);
    if (now !== hostileDraft) await offer(page, JSON.parse(hostileDraft));
    if (await page.evaluate(() => document.getElementById('dialog').open)) await page.evaluate(() => window.hollmere.send({ type: 'dialogCancel' }));
  };
  const closeDialog = () => page.evaluate(() => window.hollmere.send({ type: 'dialogCancel' }));
  const buttons = (scope) => page.$$eval(`${scope} [data-action]`, (els) => els
    .filter((e) => !e.disabled && !e.closest('[hidden]'))
    .map((e) => ({ action: e.getAttribute('data-action'), data: Object.fromEntries([...e.attributes].filter((a) => a.name.startsWith('data-')).map((a) => [a.name.slice(5), a.value])) })));
  const press = (b) => page.evaluate((sel) => {
    const all = [...document.querySelectorAll(sel.scope + ' [data-action]')].filter((e) => !e.disabled);
    const el = all.find((e) => [...e.attributes].filter((a) => a.name.startsWith('data-')).every((a) => sel.data[a.name.slice(5)] === a.value) &&
      Object.keys(sel.data).length === [...e.attributes].filter((a) => a.name.startsWith('data-')).length);
    if (!el) return false;
    el.click();
    return true;
  }, b);

  // Every page the navigation leads to, found by following its tabs.
  const seen = new Set();
  const queue = ['play'];
  let dialogs = 0;
  while (queue.length) {
    const tab = queue.shift();
    if (seen.has(tab)) continue;
    seen.add(tab);
    await restore();
    await page.evaluate((t) => window.hollmere.send({ type: 'click', action: 'tab', data: { tab: t } }), tab);
    await look(`page ${tab}`);
    for (const t of await page.$$eval('[data-action="tab"]', (els) => els.map((e) => e.getAttribute('data-tab')))) if (!seen.has(t)) queue.push(t);
    // Every button of the page and the header, and every button of the dialogs they open.
    for (const b of await buttons('body')) {
      if (SKIP.has(b.action) || b.action === 'tab') continue;
      await restore();
      await page.evaluate((t) => window.hollmere.send({ type: 'click', action: 'tab', data: { tab: t } }), tab);
      if (!(await press({ scope: 'body', data: b.data }))) continue;
      await look(`page ${tab}, ${b.action} ${JSON.stringify(b.data)}`);
      if (!(await page.evaluate(() => document.getElementById('dialog').open))) continue;
      dialogs++;
      for (const d of await buttons('#dialog')) {
        if (SKIP.has(d.action) || d.action === 'close' || d.action === 'tab') continue;
        await press({ scope: 'body', data: b.data });
        if (!(await press({ scope: '#dialog', data: d.data }))) continue;
        await look(`page ${tab}, ${b.action} then ${d.action}`);
        await restore();
        await page.evaluate((t) => window.hollmere.send({ type: 'click', action: 'tab', data: { tab: t } }), tab);
      }
      await closeDialog();
    }
  }
  t.diagnostic(`${n} text fields and ${Object.keys(entries(0)).length} lists hold payloads; ${seen.size} pages, ${dialogs} dialogs`);
  assert.ok(seen.size > 5, `pages visited: ${[...seen].join(', ')}`);
  assert.ok(dialogs > 5, `dialogs opened: ${dialogs}`);
  assert.deepEqual([...new Set(problems)].slice(0, 30), [], `${problems.length} problems`);
  assert.deepEqual(alerted, []);
  assert.deepEqual(errors, []);
  await context.close();
});
