// Clicks on At the table of the level-20 three-class character with a 4 MB portrait, in headless
// Chromium: the median time from a click to the redrawn and laid-out page, for a turn button, a
// resource token and a damage click (each undone by the next click of its pair, so the character
// stays as it was).
//
//   node bench/table.mjs [FILE] [N]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launch, fresh, ROOT, draftScript } from '../tests/e2e/lib.mjs';

const file = process.argv[2] || join(ROOT, 'bench/fixtures/three-class-20.json');
const runs = Number(process.argv[3] || 40);
const record = JSON.parse(readFileSync(file, 'utf8'));
// A 1x1 PNG padded with a private chunk that decoders skip: a data URL of about 4 MB.
record.portrait = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC';
const pad = 'A'.repeat(4 * 1024 * 1024 - record.portrait.length);
record.portrait = record.portrait.replace('AAAAAElFTkSuQmCC', 'AAAAAElFTkSuQmCC' + pad.slice(0, pad.length - (pad.length % 4)));

const { server, url } = await startServer();
const browser = await launch();
const { page, errors } = await fresh(browser, url, draftScript(JSON.stringify(record)));
await page.waitForSelector('.play-grid');
const result = await page.evaluate(async (runs) => {
  const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
  const idle = () => new Promise((r) => setTimeout(r, 16));
  const timed = (fn) => { const t0 = performance.now(); fn(); document.body.offsetHeight; return performance.now() - t0; };
  const out = { turn: [], token: [], damage: [] };
  for (let i = 0; i < runs; i++) {
    out.turn.push(timed(() => document.querySelector('[data-action="gh-turn"][data-key="action"]').click()));
    await idle();
    timed(() => document.querySelector('[data-action="gh-turn"][data-key="action"]').click());
    await idle();
    out.token.push(timed(() => document.querySelector('.pool-row .pip:not(.spent)').click()));
    await idle();
    timed(() => document.querySelector('.pool-row .pip.spent').click());
    await idle();
    document.getElementById('hp-amount').value = '1';
    out.damage.push(timed(() => document.querySelector('.vitality [data-action="damage"]').click()));
    await idle();
    document.getElementById('hp-amount').value = '1';
    timed(() => document.querySelector('.vitality [data-action="heal"]').click());
    await idle();
  }
  return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, { median: median(v), max: Math.max(...v) }]));
}, runs);
console.log(`At the table of ${file.split('/').pop()} with a 4 MB portrait, click to laid-out page over ${runs} clicks:`);
for (const [k, v] of Object.entries(result)) console.log(`  ${k.padEnd(8)} median ${v.median.toFixed(2)} ms (slowest ${v.max.toFixed(2)} ms)`);
if (errors.length) { console.error('page errors: ' + errors.join('; ')); process.exitCode = 1; }
await browser.close();
server.close();
