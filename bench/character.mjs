// Clicks on the Character page of the level-20 two-class character in headless Chromium: the
// median time from a click to the updated DOM, for a change that redraws the page and for a
// number that opens its breakdown.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launch, fresh, ROOT, draftScript } from '../tests/e2e/lib.mjs';

const file = process.argv[2] || join(ROOT, 'bench/fixtures/paladin-warlock-20.json');
const runs = Number(process.argv[3] || 40);
const draft = readFileSync(file, 'utf8');

const { server, url } = await startServer();
const browser = await launch();
const { page } = await fresh(browser, url, draftScript(draft));
await page.click('#nav [data-tab="character"]');
await page.waitForSelector('[data-action="v8-stat"][data-key="ac"]');
const result = await page.evaluate(async (runs) => {
  const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  const toggle = [], open = [];
  for (let i = 0; i < runs; i++) {
    const box = document.querySelector('[data-field="saves.int"]');
    let t0 = performance.now();
    box.click();
    toggle.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 0));
    const stat = document.querySelector('[data-action="v8-stat"][data-key="skill:Athletics"]');
    t0 = performance.now();
    stat.click();
    open.push(performance.now() - t0);
    document.querySelector('dialog [data-action="close"]')?.click();
    await new Promise((r) => setTimeout(r, 0));
  }
  return { toggle: median(toggle), open: median(open), runs };
}, runs);
console.log(`Character page of ${file.split('/').pop()}: change and redraw median ${result.toggle.toFixed(2)} ms, ` +
  `open a breakdown median ${result.open.toFixed(2)} ms over ${result.runs} clicks`);
await browser.close();
server.close();
