// Typing in the catalogue's search box in headless Chromium: the median time from one keystroke
// (an input event) to the redrawn and laid-out result list, over the 632 items and over the 522
// spells. Each query is typed one character at a time from an empty box, the way a player types.
//
//   node bench/search.mjs [ROUNDS]    (default 5 rounds of every query)
//
// Needs a built dist/ (tools/build) and `npm ci` in tests/e2e.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launch, fresh, ROOT, draftScript } from '../tests/e2e/lib.mjs';

const rounds = Number(process.argv[2] || 5);
const draft = readFileSync(join(ROOT, 'bench/fixtures/new-character.json'), 'utf8');
const itemQueries = ['longsword', 'plate armor', 'ring of protection', 'potion', '+1', 'bag of holding', 'rope'];
const spellQueries = ['fire bolt', 'cure wounds', 'magic missile', 'shield', 'counterspell', 'wizard 3'];

const { server, url } = await startServer();
const browser = await launch();
const { page } = await fresh(browser, url, draftScript(draft));
await page.click('#nav [data-tab="gear"]');
await page.click('.loadout-pack [data-action="gh-cat-open"]');
await page.waitForSelector('#ghCatList .cat-row');

async function typeAll(queries) {
  return page.evaluate(async ({ queries, rounds }) => {
    const box = document.getElementById('ghCatSearch');
    const list = document.getElementById('ghCatList');
    const times = [];
    let rows = 0;
    const key = (value) => {
      box.value = value;
      const t0 = performance.now();
      box.dispatchEvent(new Event('input', { bubbles: true }));
      // Reading a box makes the browser lay out the new list before the clock stops.
      document.getElementById('ghCatList').getBoundingClientRect();
      times.push(performance.now() - t0);
      rows = Math.max(rows, list.querySelectorAll('.cat-row').length);
    };
    for (let r = 0; r < rounds; r++)
      for (const q of queries) {
        for (let i = 1; i <= q.length; i++) key(q.slice(0, i));
        key('');
        await new Promise((done) => setTimeout(done, 0));
      }
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], p90: times[Math.floor(times.length * 0.9)], keys: times.length, rows };
  }, { queries, rounds });
}

const items = await typeAll(itemQueries);
await page.click('[data-action="gh-cat-mode"][data-id="spells"]');
await page.waitForSelector('#ghCatList [data-action="core-spell-read"]');
const spells = await typeAll(spellQueries);
const line = (what, r) =>
  `${what}: median ${r.median.toFixed(2)} ms, 90th percentile ${r.p90.toFixed(2)} ms per keystroke over ${r.keys} keystrokes ` +
  `(up to ${r.rows} rows shown)`;
console.log(line('Catalogue search of 632 items', items));
console.log(line('Spell list search of 522 spells', spells));
await browser.close();
server.close();
