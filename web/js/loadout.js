// Dragging on the Loadout page. The drag session lives here; the core decides everything else.
// Each draggable element names its item (data-drag-item), where it was picked up (data-drag-from)
// and the targets that would take it (data-accepts, written by the core); each target carries
// data-drop. A drop becomes one event, gh-drop, which the core checks and applies.
(function () {
  'use strict';

  let drag = null;  // { id, from, accepts }

  function targets() { return document.querySelectorAll('#main [data-drop]'); }

  function finish() {
    drag = null;
    document.documentElement.removeAttribute('data-gh-dragging');
    for (const t of targets()) t.classList.remove('drop-ok', 'drop-over');
  }

  // The small name plate shown under the pointer.
  function plate(e, name) {
    if (!e.dataTransfer.setDragImage) return;
    const p = document.createElement('div');
    p.className = 'gh-drag-plate';
    p.textContent = name;
    document.body.appendChild(p);
    e.dataTransfer.setDragImage(p, 14, 14);
    setTimeout(() => p.remove(), 0);
  }

  document.addEventListener('dragstart', (e) => {
    const el = e.target.closest ? e.target.closest('[data-drag-item]') : null;
    if (!el || !el.closest('#main')) return;
    drag = {
      id: el.getAttribute('data-drag-item'),
      from: el.getAttribute('data-drag-from') || 'pack',
      accepts: new Set((el.getAttribute('data-accepts') || '').split(' ').filter(Boolean)),
    };
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', el.getAttribute('data-drag-name') || el.textContent.trim());
    plate(e, el.getAttribute('data-drag-name') || el.textContent.trim());
    document.documentElement.setAttribute('data-gh-dragging', 'true');
    for (const t of targets()) if (drag.accepts.has(t.getAttribute('data-drop'))) t.classList.add('drop-ok');
  });

  document.addEventListener('dragover', (e) => {
    if (!drag) return;
    const t = e.target.closest ? e.target.closest('[data-drop]') : null;
    if (!t) return;
    // Every target takes the drop: the core explains a refusal rather than the drag failing silently.
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    for (const o of targets()) if (o !== t) o.classList.remove('drop-over');
    t.classList.add('drop-over');
  });

  document.addEventListener('drop', (e) => {
    if (!drag) return;
    const t = e.target.closest ? e.target.closest('[data-drop]') : null;
    const d = drag;
    finish();
    if (!t) return;
    e.preventDefault();
    if (window.hollmere) {
      window.hollmere.send({ type: 'click', action: 'gh-drop', data: { id: d.id, target: t.getAttribute('data-drop'), from: d.from } });
    }
  });

  document.addEventListener('dragend', finish);

  // Every render replaces the page: the inventory list keeps its scroll position across them.
  let listScroll = 0;
  document.addEventListener('scroll', (e) => {
    if (e.target.classList && e.target.classList.contains('inv-list')) listScroll = e.target.scrollTop;
  }, true);
  const main = document.getElementById('main');
  if (main && window.MutationObserver) {
    new MutationObserver(() => {
      const list = main.querySelector('.inv-list');
      if (!list) listScroll = 0;
      else if (listScroll) list.scrollTop = listScroll;
    }).observe(main, { childList: true });
  }
})();
