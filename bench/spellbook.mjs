// Clicks on the Spellbook page of a Wizard 20 with 60 chosen spells in headless Chromium: the
// median time from a click to the updated DOM for choosing a spell (a view change the core
// redraws) and for spending a slot crystal (a change of the record that redraws the page).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launch, fresh, ROOT, draftScript } from '../tests/e2e/lib.mjs';

const file = process.argv[2] || join(ROOT, 'bench/fixtures/wizard-60-spells.json');
const runs = Number(process.argv[3] || 40);
const draft = readFileSync(file, 'utf8');

const { server, url } = await startServer();
const browser = await launch();
const { page } = await fresh(browser, url, draftScript(draft));
await page.click('#nav [data-tab="magic"]');
await page.waitForSelector('.spellbook .crystal');
const result = await page.evaluate(async (runs) => {
  const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  const choose = [], crystal = [];
  for (let i = 0; i < runs; i++) {
    const labels = document.querySelectorAll('.spell-rows .spell-row');
    const label = labels[(i * 7) % labels.length];
    let t0 = performance.now();
    label.click();
    // Reading a box makes the browser lay out the new page before the clock stops.
    document.querySelector('.spell-detail').getBoundingClientRect();
    choose.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 0));
    const gem = document.querySelector('.crystal');
    t0 = performance.now();
    gem.click();
    document.querySelector('.spellbook').getBoundingClientRect();
    crystal.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 0));
  }
  return { choose: median(choose), crystal: median(crystal), runs, rows: document.querySelectorAll('.spell-rows li').length };
}, runs);
console.log(`Spellbook of ${file.split('/').pop()} (${result.rows} rows shown): choose a spell median ${result.choose.toFixed(2)} ms, ` +
  `spend or restore a slot median ${result.crystal.toFixed(2)} ms over ${result.runs} clicks`);
await browser.close();
server.close();
