// Median time in the page from a click to the updated DOM (a page switch renders the whole body).
import { startServer, launch, fresh } from '../tests/e2e/lib.mjs';

const { server, url } = await startServer();
const browser = await launch();
const { page } = await fresh(browser, url);
await page.click('[data-action="close"]');
const times = await page.evaluate(async () => {
  const out = [];
  const pages = ['character', 'play', 'journal', 'character'];
  for (let i = 0; i < 200; i++) {
    const btn = document.querySelector(`#nav [data-tab="${pages[i % pages.length]}"]`) ||
      document.querySelector('#nav [data-action="tab"]');
    const t0 = performance.now();
    btn.click();
    out.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 0));
  }
  return out.sort((a, b) => a - b);
});
console.log(`click to updated DOM: median ${times[times.length >> 1].toFixed(2)} ms, p90 ${times[Math.floor(times.length * 0.9)].toFixed(2)} ms over ${times.length} clicks`);
await browser.close();
server.close();
