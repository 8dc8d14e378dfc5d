// An automated accessibility audit of every page and the common dialogs: no serious or critical
// finding, on a level-20 character with classes, spells and a full inventory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fresh, ROOT, draftScript } from './lib.mjs';
import { sharedBrowser } from './session.mjs';

let server, url, browser;
sharedBrowser((shared) => ({ server, url, browser } = shared));

const axe = readFileSync(join(ROOT, 'tests/e2e/node_modules/axe-core/axe.min.js'), 'utf8');

async function audit(page) {
  // Colours are measured once the section fade has ended.
  await page.waitForFunction(() => document.getElementById('main').getAnimations().every((a) => a.playState !== 'running'));
  return page.evaluate(async () => {
    const res = await window.axe.run(document, { resultTypes: ['violations'] });
    return res.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' ' + (n.failureSummary || '').split('\n')[1]).join(', ')}`);
  });
}

for (const fixture of ['two-class-20.json', 'three-class-20.json']) {
  test(`every page and the common dialogs pass the audit (${fixture})`, async () => {
    const { page, errors } = await fresh(browser, url, draftScript(readFileSync(join(ROOT, 'bench/fixtures', fixture), 'utf8')));
    await page.evaluate(axe);
    const found = [];
    const pages = await page.$$eval('#nav [data-action="tab"]', (els) => els.map((e) => e.getAttribute('data-tab')));
    const seen = new Set();
    for (const section of pages) {
      await page.click(`#nav [data-action="tab"][data-tab="${section}"]`);
      const tabs = [section, ...(await page.$$eval('.subnav [data-action="tab"]', (els) => els.map((e) => e.getAttribute('data-tab'))))];
      for (const tab of tabs) {
        if (seen.has(tab)) continue;
        seen.add(tab);
        await page.click(`[data-action="tab"][data-tab="${tab}"]`);
        for (const v of await audit(page)) found.push(`${tab} · ${v}`);
      }
    }
    for (const [name, open] of [['settings', 'header [data-action="v14-settings"]'], ['help', 'header [data-action="help"]'],
      ['breakdown', '.stat-rail [data-key="ac"]'], ['new character', 'header [data-action="new"]']]) {
      if (name === 'breakdown') await page.click('#nav [data-tab="play"]');
      await page.click(open);
      await page.waitForSelector('#dialog[open]');
      for (const v of await audit(page)) found.push(`${name} dialog · ${v}`);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('#dialog[open]'));
    }
    assert.deepEqual(found, []);
    assert.deepEqual(errors, []);
    await page.context().close();
  });
}
