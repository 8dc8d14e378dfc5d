// Registers the offline service worker and offers a reload when a newer deploy is ready.
// Inert where a worker has no place: browsers without workers, pages opened from a file, and
// inside the desktop host, which serves every file itself (a worker would only serve stale
// copies after an update).
(function () {
  'use strict';

  const HOST_MARKERS = ['__QUELLMAR_HOST__'];
  if (!('serviceWorker' in navigator)) return;
  if (location.protocol === 'file:') return;
  if (HOST_MARKERS.some((name) => name in window)) return;

  const workers = navigator.serviceWorker;
  const scope = location.pathname.replace(/[^/]*$/, '');
  // Whether a worker controlled this page before the latest controller change. The first
  // install takes control of an uncontrolled page: that is no new version, and reloading would
  // throw away what the player was typing.
  let controlled = !!workers.controller;
  let reloading = false;

  workers.addEventListener('controllerchange', () => {
    const wasControlled = controlled;
    controlled = !!workers.controller;
    if (!wasControlled || reloading) return;
    reloading = true;
    location.reload();
  });

  function start() {
    workers.register(scope + 'sw.js', { scope }).then((registration) => {
      if (registration.waiting && workers.controller) offer(registration.waiting);
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        if (!worker) return;
        worker.addEventListener('statechange', () => {
          if (worker.state === 'installed' && workers.controller) offer(worker);
        });
      });
      const check = () => { registration.update().catch(() => {}); };
      setTimeout(check, 3000);
      document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') check(); });
    }, (err) => {
      console.warn('Service worker registration failed; the sheet still works online.', err);
    });
  }

  const STYLE = `
.pwa-update { position: fixed; left: 50%; bottom: 22px; transform: translateX(-50%); z-index: 2147483647;
  display: flex; align-items: center; gap: 12px; box-sizing: border-box; max-width: min(92vw, 520px);
  padding: 10px 12px 10px 16px; border: 1px solid #5fb3a6; border-radius: 10px; background: #0d140f; color: #eef3ef;
  box-shadow: 0 8px 28px rgba(0, 0, 0, .45); font: 14px/1.4 system-ui, sans-serif; }
.pwa-update span { flex: 1; }
.pwa-update button { font: inherit; cursor: pointer; border-radius: 7px; }
.pwa-update .pwa-update-reload { padding: 5px 14px; border: 1px solid #5fb3a6; background: #2f8f82; color: #fff; font-weight: 600; }
.pwa-update .pwa-update-dismiss { padding: 4px 9px; border: 1px solid transparent; background: transparent; color: #cfe2dc; }
.pwa-update button:focus-visible { outline: 2px solid #9fe0d5; outline-offset: 2px; }
`;

  function offer(worker) {
    const old = document.querySelector('.pwa-update');
    if (old) old.remove();
    if (!document.getElementById('pwa-update-style')) {
      const style = document.createElement('style');
      style.id = 'pwa-update-style';
      style.textContent = STYLE;
      document.head.appendChild(style);
    }
    const toast = document.createElement('div');
    toast.className = 'pwa-update';
    toast.setAttribute('role', 'status');
    toast.setAttribute('aria-live', 'polite');
    const text = document.createElement('span');
    text.textContent = 'A new version of this sheet is ready.';
    const reload = document.createElement('button');
    reload.type = 'button';
    reload.className = 'pwa-update-reload';
    reload.textContent = 'Reload';
    reload.addEventListener('click', () => { worker.postMessage({ type: 'SKIP_WAITING' }); });
    const dismiss = document.createElement('button');
    dismiss.type = 'button';
    dismiss.className = 'pwa-update-dismiss';
    dismiss.textContent = '\u2715';
    dismiss.setAttribute('aria-label', 'Dismiss');
    dismiss.addEventListener('click', () => { toast.remove(); });
    toast.append(text, reload, dismiss);
    place(toast);
    if (!placing) {
      placing = new MutationObserver(() => {
        const current = document.querySelector('.pwa-update');
        if (current) place(current);
      });
      placing.observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ['open'] });
    }
  }

  // An open modal dialog makes the rest of the page inert and sits above any z-index, so the
  // offer lives inside the topmost modal dialog while there is one, and in the body otherwise.
  let placing = null;
  function place(toast) {
    const modal = [...document.querySelectorAll('dialog[open]')].filter((d) => {
      try { return d.matches(':modal'); } catch (e) { return true; }
    }).pop();
    const parent = modal || document.body;
    if (toast.parentNode !== parent) parent.appendChild(toast);
  }

  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
})();
