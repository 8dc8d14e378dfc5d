// Dragging, one session at a time, for the two things the page lets the player drag:
// - a card on At the table, by its handle, to a new place among its neighbours (the arrow buttons
//   are the keyboard's way to do the same); the pointer carries it, and a copy of it follows;
// - an item on the Loadout onto a target, by the browser's own drag and drop. The item names
//   itself (data-drag-item), where it was picked up (data-drag-from) and the targets that would
//   take it (data-accepts, written by the core); each target carries data-drop.
// A session begins when the thing is picked up, follows the pointer over the page and ends
// dropped or cancelled; the root carries data-gh-dragging while it shows. Each drop becomes one
// event, which the core checks and applies.
(function (page) {
  'use strict';

  const { $, send, reducedMotion } = page;
  let session = null;
  let cardOrder = [];  // the card ids in the order the core drew them

  function begin(s) {
    if (session) end(false);  // one left open (its end never came) gives way
    session = s;
  }

  function showing() { document.documentElement.setAttribute('data-gh-dragging', 'true'); }

  function end(dropped, target) {
    if (!session) return;
    const s = session;
    session = null;
    document.documentElement.removeAttribute('data-gh-dragging');
    s.end(dropped, target);
  }

  const holding = (kind) => session !== null && session.kind === kind;

  // ---- a card among its neighbours ----

  function animateMoves(parent, mutate) {
    if (reducedMotion.matches) { mutate(); return; }
    const kids = [...parent.children].filter((c) => c.classList.contains('dash-card'));
    const first = new Map(kids.map((c) => [c, c.getBoundingClientRect()]));
    mutate();
    for (const c of kids) {
      const a = first.get(c), b = c.getBoundingClientRect();
      const dx = a.left - b.left, dy = a.top - b.top;
      if (!dx && !dy) continue;
      c.style.transition = 'none';
      c.style.transform = `translate(${dx}px, ${dy}px)`;
      void c.offsetWidth;
      c.style.transition = 'transform 180ms cubic-bezier(0.2, 0.7, 0.2, 1)';
      c.style.transform = '';
      setTimeout(() => { c.style.transition = ''; }, 200);
    }
  }

  function cardSession(card, e) {
    const r = card.getBoundingClientRect();
    const s = {
      kind: 'card', card, parent: card.parentNode, start: [...card.parentNode.children], pinned: card.classList.contains('pinned'),
      dx: e.clientX - r.left, dy: e.clientY - r.top, width: r.width, x: e.clientX, y: e.clientY, ghost: null, frame: 0, pointer: e.pointerId,

      // The first move lifts the card: a copy follows the pointer and the card keeps its place, dimmed.
      move(x, y) {
        s.x = x;
        s.y = y;
        if (!s.ghost) {
          const g = card.cloneNode(true);
          g.className += ' drag-ghost';
          g.removeAttribute('data-card');
          g.setAttribute('aria-hidden', 'true');
          g.style.width = s.width + 'px';
          document.body.appendChild(g);
          s.ghost = g;
          card.classList.add('drag-placeholder');
          showing();
          s.frame = requestAnimationFrame(autoScroll);
        }
        s.ghost.style.transform = `translate(${x - s.dx}px, ${y - s.dy}px)`;
        over(x, y);
      },

      end(dropped) {
        cancelAnimationFrame(s.frame);
        if (s.ghost) s.ghost.remove();
        card.classList.remove('drag-placeholder');
        const now = [...s.parent.children];
        const moved = now.some((c, i) => c !== s.start[i]);
        if (!dropped) {
          if (moved && s.parent.isConnected) for (const c of s.start) s.parent.appendChild(c);
          return;
        }
        if (!moved) return;
        // The parent's cards take the places its cards held in the drawn order.
        const mine = now.filter((c) => c.classList.contains('dash-card')).map((c) => c.getAttribute('data-card'));
        const set = new Set(mine);
        let k = 0;
        const order = cardOrder.length ? cardOrder.map((id) => (set.has(id) ? mine[k++] : id)) : mine;
        cardOrder = order;
        // The cards no longer stand where the last markup put them: the next redraw compares them
        // whole, with every card back in the area, and fills the columns afresh.
        page.layout.unfill();
        page.layout.refillAtNextRedraw();
        page.morph.forget($('main'));
        send({ type: 'click', action: 'v8-drag-order', data: { ids: order.join('\n') } });
      },
    };

    // The card under the pointer, of the same parent and pinning, gives way to the held one.
    function over(x, y) {
      const under = document.elementFromPoint(x, y);
      const other = under && under.closest ? under.closest('.dash-card') : null;
      if (!other || other === card || other.parentNode !== s.parent) return;
      if (other.classList.contains('pinned') !== s.pinned) return;
      const r = other.getBoundingClientRect();
      const before = y < r.top + r.height / 2;
      const target = before ? other : other.nextSibling;
      if (target === card || card.nextSibling === target) return;
      animateMoves(s.parent, () => s.parent.insertBefore(card, target));
    }

    function autoScroll() {
      if (session !== s) return;
      const step = s.y < 65 ? -12 : s.y > window.innerHeight - 65 ? 12 : 0;
      if (step) { window.scrollBy(0, step); over(s.x, s.y); }
      s.frame = requestAnimationFrame(autoScroll);
    }

    return s;
  }

  // The card ids in the order the core drew them: a moved card counts where its stub stands.
  function drawnOrder(main) {
    const ids = [];
    for (const n of main.querySelectorAll('.dash-card[data-card], .fill-stub')) {
      if (n.__stub) continue;
      const card = n.__moved || n;
      if (card.classList.contains('dash-card') && card.hasAttribute('data-card')) ids.push(card.getAttribute('data-card'));
    }
    return ids;
  }

  document.addEventListener('pointerdown', (e) => {
    const handle = e.target.closest ? e.target.closest('[data-drag-card]') : null;
    if (!handle || e.button !== 0 || holding('card')) return;
    const card = handle.closest('.dash-card');
    if (!card || !card.parentNode) return;
    e.preventDefault();
    begin(cardSession(card, e));
  });
  document.addEventListener('pointermove', (e) => {
    if (holding('card') && e.pointerId === session.pointer) session.move(e.clientX, e.clientY);
  });
  document.addEventListener('pointerup', (e) => { if (holding('card') && e.pointerId === session.pointer) end(true); });
  document.addEventListener('pointercancel', (e) => { if (holding('card') && e.pointerId === session.pointer) end(false); });

  // ---- an item onto a target ----

  function targets() { return document.querySelectorAll('#main [data-drop]'); }

  function itemSession(el) {
    const s = {
      kind: 'item',
      id: el.getAttribute('data-drag-item'),
      from: el.getAttribute('data-drag-from') || 'pack',
      accepts: new Set((el.getAttribute('data-accepts') || '').split(' ').filter(Boolean)),

      over(t) {
        for (const o of targets()) if (o !== t) o.classList.remove('drop-over');
        t.classList.add('drop-over');
      },

      end(dropped, target) {
        for (const t of targets()) t.classList.remove('drop-ok', 'drop-over');
        if (dropped) send({ type: 'click', action: 'gh-drop', data: { id: s.id, target: target.getAttribute('data-drop'), from: s.from } });
      },
    };
    return s;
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
    const s = itemSession(el);
    begin(s);
    const name = el.getAttribute('data-drag-name') || el.textContent.trim();
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', name);
    plate(e, name);
    showing();
    for (const t of targets()) if (s.accepts.has(t.getAttribute('data-drop'))) t.classList.add('drop-ok');
  });

  document.addEventListener('dragover', (e) => {
    if (!holding('item')) return;
    const t = e.target.closest ? e.target.closest('[data-drop]') : null;
    if (!t) return;
    // Every target takes the drop: the core explains a refusal rather than the drag failing silently.
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    session.over(t);
  });

  document.addEventListener('drop', (e) => {
    if (!holding('item')) return;
    const t = e.target.closest ? e.target.closest('[data-drop]') : null;
    if (t) e.preventDefault();
    end(!!t, t);
  });

  document.addEventListener('dragend', () => { if (holding('item')) end(false); });

  page.drag = {
    // Whether a card is held: the columns are not filled again under it.
    holdsCard: () => holding('card'),
    cancel: () => end(false),
    // A held card is put back before a redraw, which may replace the nodes it holds; a dragged
    // item holds names only and carries on.
    beforeRedraw() { if (holding('card')) end(false); },
    afterRedraw(main) { cardOrder = drawnOrder(main); },
  };
})(window.sheetPage);
