// The page as players use it, in headless Chromium: time from an event to the updated and painted
// page for typing, a changed field, a page switch and a dialog, on fixed characters; start-up to
// an interactive page; and the load of an 8 MB character file next to the browser's own JSON.parse
// and the native import check. Ratios are taken within one run, so they hold on any machine.
//
//   node bench/page.mjs            full run (40 events per kind)
//   node bench/page.mjs --short    a quick pass for CI (no timings are asserted)
//
// Needs a built dist/ (tools/build) and `npm ci` in tests/e2e.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startServer, launch, ROOT } from '../tests/e2e/lib.mjs';

const SHORT = process.argv.includes('--short');
const EVENTS = SHORT ? 6 : 40;
const KEY = 'quellmar-binder-folio-draft-v1';
const fixture = (name) => readFileSync(join(ROOT, 'bench/fixtures', name), 'utf8');

// ---- characters ----

// A PNG of noise stored without compression: `bytes` of file, so its data URL is a third larger.
function noisePng(bytes) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const side = Math.floor(Math.sqrt(bytes / 3));
  const raw = Buffer.alloc((side * 3 + 1) * side);
  let s = 7;
  for (let i = 0; i < raw.length; i++) raw[i] = i % (side * 3 + 1) === 0 ? 0 : (s = (s * 1103515245 + 12345) >>> 0) >>> 24;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 0 })), chunk('IEND', Buffer.alloc(0))]);
}

const fresh = JSON.parse(fixture('new-character.json'));
const twoClass = JSON.parse(fixture('two-class-20.json'));
const withPortrait = { ...twoClass, id: 'bench-portrait',
  portrait: 'data:image/png;base64,' + noisePng(3 * 1024 * 1024 - 4096).toString('base64') };

// A long campaign's file: the two-class character with 2,900 entries in its lists, just under the
// 8 MB a file may have.
function bigFile(noteLength = 400) {
  const r = structuredClone(twoClass);
  r.id = 'bench-archive';
  const note = 'x'.repeat(noteLength);
  r.inventory = Array.from({ length: 2900 }, (_, i) => ({ ...twoClass.inventory[i % twoClass.inventory.length], id: 'item-' + i, notes: note }));
  r.journal = Array.from({ length: 2900 }, (_, i) => ({ title: 'Day ' + i, date: '1043 · Spring', text: note + note }));
  r.factions = Array.from({ length: 2900 }, (_, i) => ({ name: 'Contact ' + i, relationship: 'ally', notes: note + note }));
  r.quests = Array.from({ length: 2900 }, (_, i) => ({ name: 'Lead ' + i, status: 'Open', notes: note }));
  const text = JSON.stringify(r, null, 2);
  return text.length > 7.9 * 1048576 ? bigFile(noteLength - 20) : text;
}

const characters = [
  ['new character', fresh],
  ['two-class level 20', twoClass],
  ['two-class + 4 MB portrait', withPortrait],
];

// ---- measurement in the page ----

const stats = (times) => {
  const t = [...times].sort((a, b) => a - b);
  const at = (q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
  return { median: at(0.5), p95: at(0.95), n: t.length };
};
const ms = (v) => v.toFixed(2).padStart(8);

async function openWith(browser, url, record) {
  const context = await browser.newContext();
  const text = JSON.stringify(record);
  await context.addInitScript(([key, draft]) => {
    // Without the file-system access pickers a load goes through the plain file input.
    delete window.showSaveFilePicker;
    delete window.showOpenFilePicker;
    if (sessionStorage.getItem('bench-seeded')) return;
    sessionStorage.setItem('bench-seeded', '1');
    localStorage.clear();
    localStorage.setItem(key, draft);
    // The moment the page reports itself ready, from the start of navigation.
    new MutationObserver((_, obs) => {
      if (document.documentElement && document.documentElement.getAttribute('data-ready') === 'true') {
        window.__readyAt = performance.now();
        obs.disconnect();
      }
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-ready'] });
  }, [KEY, text]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  const startup = await page.evaluate(() => window.__readyAt);
  return { context, page, startup, errors };
}

// One round on one page: each sample is one event dispatched the way the browser would, then a
// forced layout (the updated DOM) and the next frame's rendering (the painted page), so the second
// time covers the core, the DOM update and the style, layout and paint of what changed. Rounds alternate between the characters, so load
// on the machine falls on all alike.
async function round(page, i) {
  return page.evaluate(async (i) => {
    const layout = () => document.body.offsetHeight;
    const idle = () => new Promise((r) => setTimeout(r, 16));
    // The rendering of the next frame counts too (style, layout and paint of what is shown), but
    // not the wait for it: work the browser puts off until it paints is still work the player waits on.
    const frame = () => new Promise((done) => requestAnimationFrame(() => {
      const t = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done(performance.now() - t);
      ch.port2.postMessage(0);
    }));
    // Each sample is [to the updated DOM, to the painted frame].
    const sample = async (fn) => { const t0 = performance.now(); fn(); layout(); const now = performance.now() - t0; return [now, now + await frame()]; };
    const tab = (name) => document.querySelector(`[data-action="tab"][data-tab="${name}"]`).click();
    if (!document.querySelector('#main [data-field="name"]')) { tab('character'); await idle(); }
    const name = document.querySelector('#main [data-field="name"]');
    name.value = 'Isolde ' + i;
    const input = await sample(() => name.dispatchEvent(new Event('input', { bubbles: true })));
    await idle();
    const xp = document.querySelector('#main [data-field="xp"]');
    xp.value = String(1000 + i);
    const change = await sample(() => xp.dispatchEvent(new Event('change', { bubbles: true })));
    await idle();
    const away = await sample(() => tab('journal'));
    await idle();
    const back = await sample(() => tab('character'));
    await idle();
    const dialog = await sample(() => document.querySelector('header [data-action="v14-settings"]').click());
    document.querySelector('#dialog [data-action="close"]').click();
    await idle();
    return { input: [input], change: [change], page: [away, back], dialog: [dialog] };
  }, i);
}

// Loading through the file input: from the chosen file to the page that says it loaded, with the
// longest stretch the page could not answer meanwhile. Several loads, the median of each.
async function measureLoad(browser, url, file, text) {
  const { context, page } = await openWith(browser, url, fresh);
  await page.evaluate(() => {
    window.__loads = [];
    const input = document.getElementById('fileInput');
    input.addEventListener('change', () => {
      const load = { start: performance.now(), gaps: [] };
      window.__loads.push(load);
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        load.gaps.push(now - last);
        last = now;
        if (!load.end) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
    }, true);
    new MutationObserver(() => {
      const load = window.__loads[window.__loads.length - 1];
      if (load && !load.end && document.getElementById('toast').textContent === 'Character loaded.') load.end = performance.now();
    }).observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true });
  });
  const loads = SHORT ? 3 : 7;
  for (let i = 0; i < loads; i++) {
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('header [data-action="load"]')]);
    await chooser.setFiles(file);
    await page.waitForFunction((n) => window.__loads.length === n && window.__loads[n - 1].end, i + 1, { timeout: 120000 })
      .catch(async () => { throw new Error('the file did not load: ' + await page.textContent('#toast')); });
    await page.waitForTimeout(200);
  }
  const all = await page.evaluate(() => window.__loads.map((l) => ({ ms: l.end - l.start, longest: Math.max(0, ...l.gaps) })));
  const parse = await page.evaluate((t) => {
    const times = [];
    for (let i = 0; i < 7; i++) { const t0 = performance.now(); JSON.parse(t); times.push(performance.now() - t0); }
    return times.sort((a, b) => a - b)[3];
  }, text);
  await context.close();
  const median = (k) => all.map((l) => l[k]).sort((a, b) => a - b)[all.length >> 1];
  return { ms: median('ms'), longest: median('longest'), first: all[0].ms, parse, loads };
}

function nativeValidate(file) {
  const times = [];
  for (let i = 0; i < (SHORT ? 1 : 5); i++) {
    const t0 = process.hrtime.bigint();
    execFileSync(join(ROOT, 'dist/bin/sheet'), ['validate', file]);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return times.sort((a, b) => a - b)[times.length >> 1];
}

// ---- run ----

const { server, url } = await startServer();
const browser = await launch();
const results = {};
let failed = false;
try {
  console.log(`Page benchmark: ${EVENTS} events per kind; median and p95 in ms from the event to the updated DOM, then to the painted page`);
  console.log(`${'character'.padEnd(28)} ${'event'.padEnd(12)} ${'median'.padStart(8)} ${'p95'.padStart(8)} ${'painted'.padStart(8)} ${'p95'.padStart(8)}`);
  const open = [];
  for (const [label, record] of characters) open.push({ label, ...(await openWith(browser, url, record)) });
  for (const o of open) results[o.label] = { startup: o.startup, input: [], change: [], page: [], dialog: [] };
  for (let i = 0; i < EVENTS + 3; i++) {
    for (const o of open) {
      const r = await round(o.page, i);
      if (i < 3) continue;  // the first rounds warm the caches
      for (const k of Object.keys(r)) results[o.label][k].push(...r[k]);
    }
  }
  for (const o of open) {
    for (const kind of ['input', 'change', 'page', 'dialog']) {
      const s = stats(results[o.label][kind].map((x) => x[0]));
      const painted = stats(results[o.label][kind].map((x) => x[1]));
      results[o.label][kind] = { ...s, painted };
      console.log(`${o.label.padEnd(28)} ${kind.padEnd(12)} ${ms(s.median)} ${ms(s.p95)} ${ms(painted.median)} ${ms(painted.p95)}`);
    }
    console.log(`${o.label.padEnd(28)} ${'start-up'.padEnd(12)} ${ms(o.startup)}`);
    if (o.errors.length) { failed = true; console.log('page errors: ' + o.errors.join('; ')); }
    await o.context.close();
  }
  const a = results['two-class level 20'], b = results['two-class + 4 MB portrait'];
  console.log('\nWith a 4 MB portrait, as a multiple of the same character without one (median):');
  console.log('  ' + ['input', 'change', 'page', 'dialog'].map((k) => `${k} ${(b[k].median / a[k].median).toFixed(2)}x`).join(', ') +
    `, start-up ${(b.startup / a.startup).toFixed(2)}x`);
  console.log('  painted: ' + ['input', 'change', 'page', 'dialog'].map((k) => `${k} ${(b[k].painted.median / a[k].painted.median).toFixed(2)}x`).join(', '));

  const dir = mkdtempSync(join(tmpdir(), 'hollmere-bench-'));
  const file = join(dir, 'archive.json');
  const text = bigFile();
  writeFileSync(file, text);
  const load = await measureLoad(browser, url, file, text);
  const native = nativeValidate(file);
  console.log(`\nLoading a ${(text.length / 1048576).toFixed(1)} MB character file (2,900 entries per list), median of ${load.loads}:`);
  console.log(`  page, chosen file to loaded page ${ms(load.ms)} ms  (${(load.ms / load.parse).toFixed(1)}x the browser's JSON.parse, ${load.parse.toFixed(1)} ms)`);
  console.log(`  the first load of a page (memory still growing)  ${ms(load.first)} ms  (${(load.first / load.parse).toFixed(1)}x)`);
  console.log(`  longest time the page could not answer while loading ${ms(load.longest)} ms`);
  console.log(`  native \`sheet validate\` process      ${ms(native)} ms  (the page takes ${(load.ms / native).toFixed(2)}x)`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
