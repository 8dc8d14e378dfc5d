// The offline service worker: keeps the app shell in one cache per deploy so the sheet opens
// at the table without a network. tools/build-pwa writes VERSION on every deploy that changes
// the page.
'use strict';

const VERSION = '202611131146';
const APP = 'quellmar';
const CACHE = APP + '-' + VERSION;
// The page, the manifest and icons, the registration script, and what the page loads: its
// styles, its scripts, and the WebAssembly core with its loader.
const SHELL = [
  './',
  'manifest.webmanifest',
  'icons/icon-192.png',
  'icons/icon-512.png',
  'icons/maskable-512.png',
  'app.js',
  'styles.css',
  'js/bridge.js',
  'js/morph.js',
  'js/dialog.js',
  'js/files.js',
  'js/dashboard.js',
  'js/layout.js',
  'js/drag.js',
  'js/render.js',
  'js/events.js',
  'js/loadout.js',
  'sheet.js',
  'sheet.wasm',
];
const NAVIGATION_TIMEOUT_MS = 3500;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SHELL)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((n) => n.startsWith(APP + '-') && n !== CACHE).map((n) => caches.delete(n)));
    await self.clients.claim();
  })());
});

self.addEventListener('message', (event) => {
  if (event.data && event.data.type === 'SKIP_WAITING') self.skipWaiting();
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') event.respondWith(navigation(event));
  else event.respondWith(asset(event));
});

function timeout(ms) {
  return new Promise((_, reject) => setTimeout(() => reject(new Error('timed out')), ms));
}

// Network first, so a deploy shows at once; the cache answers when the network does not.
async function navigation(event) {
  const request = event.request;
  try {
    const response = await Promise.race([fetch(request), timeout(NAVIGATION_TIMEOUT_MS)]);
    // A gateway in front of the host answers an expired login with a redirect to its login
    // page: show that page, but never keep it in place of the sheet.
    if (response.ok && !response.redirected && response.type === 'basic' &&
        new URL(response.url).origin === self.location.origin) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {}));
    }
    return response;
  } catch (err) {
    const cache = await caches.open(CACHE);
    return (await cache.match(request)) || (await cache.match('./')) || Response.error();
  }
}

// Cache first for everything else.
async function asset(event) {
  const request = event.request;
  const cache = await caches.open(CACHE);
  const hit = await cache.match(request);
  if (hit) return hit;
  const response = await fetch(request);
  // The static host answers a missing file with its HTML not-found page; that must never be
  // kept as the asset.
  const type = response.headers.get('content-type') || '';
  if (response.ok && response.type === 'basic' && !/^text\/html\b/i.test(type)) {
    const copy = response.clone();
    event.waitUntil(cache.put(request, copy).catch(() => {}));
  }
  return response;
}
