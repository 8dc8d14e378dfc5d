// DOM events turned into the plain events the core reads (sheet/app/README.md lists them), and
// the few things the page does alone: the section strip's links, the session mode and light of
// the device, and narrowing a list as the player types.
(function (page) {
  'use strict';

  const { $, send, pref, setPref, dialog } = page;
  const dialogEl = dialog.element;
  const DRAFT_KEY = 'quellmar-binder-folio-draft-v1';

  function dataOf(el) {
    const data = {};
    for (const a of el.attributes) if (a.name.startsWith('data-')) data[a.name.slice(5)] = a.value;
    return data;
  }

  function controlEvent(type, el) {
    const ev = { type, field: el.getAttribute('data-field') || '', data: dataOf(el), value: el.value, checked: !!el.checked,
      inputType: el.tagName === 'INPUT' ? (el.type || 'text') : el.tagName.toLowerCase(), number: el.hasAttribute('data-number') };
    const scope = el.closest('[data-mc]');
    if (scope) ev.mc = scope.getAttribute('data-mc');
    ev.inDialog = dialogEl.contains(el);
    return ev;
  }

  // Controls the core listens to carry a field path or another data attribute of their owner;
  // the create dialog's form controls are read only when its button is pressed.
  function reportable(el) {
    if (!el.attributes || el.hasAttribute('data-form')) return false;
    for (const a of el.attributes) if (a.name.startsWith('data-')) return true;
    return false;
  }

  document.addEventListener('click', (e) => {
    const el = e.target.closest ? e.target.closest('[data-action]') : null;
    if (el && !el.disabled) {
      const action = el.getAttribute('data-action');
      if (action === 'gh-jump') { page.jump(el.getAttribute('data-key')); return; }
      // Session mode belongs to the device, not the character: the style sheet does the rest.
      if (action === 'gh-session') {
        const next = pref('session', 'standard') === 'compact' ? 'standard' : 'compact';
        setPref('session', next);
        document.documentElement.setAttribute('data-gh-session', next);
        return;
      }
      const ev = { type: 'click', action, data: dataOf(el), inDialog: dialogEl.contains(el) };
      const scope = el.closest('[data-mc]');
      if (scope) ev.mc = scope.getAttribute('data-mc');
      const withId = el.getAttribute('data-with');
      if (withId && $(withId)) ev.value = $(withId).value;
      if (ev.inDialog) {
        ev.form = {};
        for (const f of dialogEl.querySelectorAll('[data-form]')) ev.form[f.getAttribute('data-form')] = f.value;
      }
      send(ev);
      // The cleared filter keeps the player where they were typing.
      if (action === 'v14-filter-clear') {
        const input = liveInput(el.getAttribute('data-key'));
        if (input) { liveFilter(input); input.focus(); }
      }
      return;
    }
    if (dialog.backdropClick(e)) send({ type: 'dialogCancel' });
  });

  document.addEventListener('pointerdown', (e) => {
    dialog.notePress(e);
    const pip = e.target.closest ? e.target.closest('[data-action="v6-pip"]') : null;
    if (pip) page.dashboard.notePress(pip);
    send({ type: 'pointerdown', inButton: !!(e.target.closest && e.target.closest('button')) });
  }, true);
  document.addEventListener('pointerup', () => { setTimeout(() => send({ type: 'pointerup' }), 0); }, true);

  document.addEventListener('input', (e) => {
    const el = e.target;
    if (page.files.isFileInput(el)) return;
    if (el.hasAttribute && el.hasAttribute('data-live-query')) liveFilter(el);
    if (reportable(el)) send(controlEvent('input', el));
  });
  document.addEventListener('change', (e) => {
    const el = e.target;
    if (page.files.isFileInput(el)) return;
    if (el.getAttribute && el.getAttribute('data-gh-pref') === 'light') {
      setPref('light', el.value);
      document.documentElement.setAttribute('data-gh-light', el.value);
      return;
    }
    if (reportable(el)) send(controlEvent('change', el));
  });

  dialogEl.addEventListener('cancel', (e) => { e.preventDefault(); send({ type: 'dialogCancel' }); });

  document.addEventListener('search', (e) => {
    const el = e.target;
    if (el.hasAttribute && el.hasAttribute('data-live-query')) { liveFilter(el); send(controlEvent('input', el)); }
  }, true);
  document.addEventListener('keydown', (e) => {
    const el = e.target;
    if (e.key === 'Escape' && el.hasAttribute && el.hasAttribute('data-live-query')) {
      e.preventDefault();
      e.stopPropagation();
      if (el.value !== '') { el.value = ''; liveFilter(el); send(controlEvent('input', el)); }
      return;
    }
    if (e.key === 'Escape' && page.drag.holdsCard()) { e.preventDefault(); page.drag.cancel(); return; }
    if ((e.key === 'Enter' || e.key === ' ') && el.closest && el.closest('[data-action="v6-pip"]')) page.dashboard.notePress(el.closest('[data-action="v6-pip"]'));
  }, true);

  window.addEventListener('beforeunload', (e) => {
    if (page.unsaved()) { e.preventDefault(); e.returnValue = ''; }
  });
  document.addEventListener('visibilitychange', () => {
    document.documentElement.setAttribute('data-gh-hidden', document.hidden ? 'true' : 'false');
    if (document.hidden) send({ type: 'idle' });
  });
  // Leaving the page: the draft is written whole (it is complete already; this only tidies it).
  window.addEventListener('pagehide', () => send({ type: 'idle' }));
  // Another window of this page wrote the draft.
  window.addEventListener('storage', (e) => {
    if (e.key === null || (e.key && e.key.startsWith(DRAFT_KEY))) send({ type: 'draftElsewhere' });
  });

  // ---- lists narrowed as the player types ----

  // Letter case folded for ASCII letters only, as the core folds it, so a redraw hides the same entries.
  const fold = (s) => String(s).replace(/[A-Z]+/g, (m) => m.toLowerCase());

  function liveInput(key) {
    return [...document.querySelectorAll('[data-live-query]')].find((i) => i.getAttribute('data-live-query') === key) || null;
  }

  // Narrows the list at once, without a redraw; the core keeps the query for the next one.
  function liveFilter(input) {
    const box = input.closest('[data-live-list]');
    if (!box) return;
    const q = fold(input.value.trim());
    const items = box.querySelectorAll('.live-entries > li');
    let shown = 0;
    for (const li of items) {
      const match = !q || fold(li.getAttribute('data-live-text') || '').includes(q);
      if (li.hidden === match) li.hidden = !match;
      if (match) shown += 1;
    }
    const count = box.querySelector('.live-count');
    if (count) count.textContent = shown + ' of ' + items.length + ' ' + (count.getAttribute('data-noun') || '');
    const none = box.querySelector('.live-empty');
    if (none) none.hidden = shown !== 0;
    page.layout.refill();
  }
})(window.sheetPage);
