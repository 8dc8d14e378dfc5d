// Shared set-up of the browser tests: the static server and a headless Chromium of the system.
import { chromium } from 'playwright-core';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve } from '../../tools/serve.mjs';

export const ROOT = resolve(new URL('../..', import.meta.url).pathname);

export async function startServer(port = 0) {
  const server = await serve(join(ROOT, 'dist/web'), port);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

export async function fresh(browser, url, init, viewport) {
  const context = await browser.newContext({ acceptDownloads: true, ...(viewport ? { viewport } : {}) });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  return { context, page, errors };
}

// A script that stores a character file's text as the draft before the page starts.
export const draftScript = (text) => `localStorage.setItem('quellmar-binder-folio-draft-v1', ${JSON.stringify(text)});`;

export const tmp = () => mkdtempSync(join(tmpdir(), 'hollmere-e2e-'));
