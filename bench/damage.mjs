// A damage click on the Character page of the level-20 two-class character in headless Chromium:
// the median time from the click to the redrawn DOM. A heal between clicks keeps the hit points
// from running out; only the damage clicks are timed.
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
await page.waitForSelector('.vitality [data-action="damage"]');
const result = await page.evaluate(async (runs) => {
  const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  const times = [];
  let wrong = 0;
  for (let i = 0; i < runs; i++) {
    const before = document.querySelector('.vitality .hp-now').textContent;
    document.getElementById('hp-amount').value = '1';
    const t0 = performance.now();
    document.querySelector('.vitality [data-action="damage"]').click();
    times.push(performance.now() - t0);
    if (document.querySelector('.vitality .hp-now').textContent !== String(Number(before) - 1)) wrong++;
    await new Promise((r) => setTimeout(r, 0));
    document.getElementById('hp-amount').value = '1';
    document.querySelector('.vitality [data-action="heal"]').click();
    await new Promise((r) => setTimeout(r, 0));
  }
  return { median: median(times), max: Math.max(...times), wrong, runs };
}, runs);
if (result.wrong) {
  console.error(`${result.wrong} damage clicks did not show the lower hit points`);
  process.exitCode = 1;
}
console.log(`Damage on the Character page of ${file.split('/').pop()}: click to DOM median ${result.median.toFixed(2)} ms ` +
  `(slowest ${result.max.toFixed(2)} ms) over ${result.runs} clicks`);
await browser.close();
server.close();
