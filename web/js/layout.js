// Column filling on At the table: with three columns showing, the remaining cards go into the
// shortest column while the columns stay even. Heights are read once, before anything moves. A
// moved card leaves a hidden stub in its place, so a redraw brings it in line where it now
// stands; the filling is decided again only when a redraw adds, replaces or removes nodes, the
// window changes size, or something in the columns or a card changes height.
(function (page) {
  'use strict';

  const { $ } = page;
  let fill = { moved: [], boxes: [], area: null };
  let onTable = false;
  let refillNext = false;

  // Puts every moved card back where the markup put it. With PUT_BACK false the page is being
  // drawn afresh and its nodes go with it: only the bookkeeping is dropped.
  function unfill(putBack) {
    if (!putBack) for (const m of fill.moved) m.el.__stub = null;
    else {
      for (let i = fill.moved.length - 1; i >= 0; i--) {
        const { el, stub } = fill.moved[i];
        el.__stub = null;
        if (stub.isConnected) stub.replaceWith(el);
      }
      for (const b of fill.boxes) b.remove();
      if (fill.area) fill.area.hidden = false;
    }
    fill = { moved: [], boxes: [], area: null };
  }

  const threeColumns = () => !(window.matchMedia && window.matchMedia('(max-width: 1180px)').matches);

  function fillColumns() {
    if (!onTable || !threeColumns()) return;
    const main = $('main');
    const grid = main.querySelector('.play-grid');
    const area = main.querySelector('.table-cards');
    if (!grid || !area) return;
    const cols = [...grid.children].filter((c) => c.classList.contains('play-col'));
    const cards = [...area.children].filter((c) => c.classList.contains('dash-card'));
    if (cols.length !== 3 || !cards.length) return;
    // The one read of the layout.
    const colBox = cols.map((c) => c.getBoundingClientRect());
    const seat = cols[2].querySelector(':scope > .companion-seat');
    const seatH = seat ? seat.getBoundingClientRect().height : 0;
    const cardBox = cards.map((c) => c.getBoundingClientRect());
    const h = colBox.map((r) => r.height);
    const plan = [];
    let seatTo = -1;
    if (seat && seatH > 40) {
      const k = h[1] < h[0] ? 1 : 0;
      if (h[2] - seatH >= h[k] + seatH / 4) { seatTo = k; h[2] -= seatH; h[k] += seatH + 40; }
    }
    for (let i = 0; i < cards.length; i++) {
      let k = 0;
      for (let j = 1; j < 3; j++) if (h[j] < h[k]) k = j;
      const tallest = Math.max(...h);
      const width = colBox[k].width || 1;
      let est;
      if (cards[i].getAttribute('data-card') === 'ready-spells') {
        const rows = cards[i].querySelectorAll('.ready-row').length, groups = cards[i].querySelectorAll('.ready-level').length;
        const tracks = Math.max(1, Math.floor((width - 20) / 250));
        est = (37 * rows + 46 * groups) / tracks + 96;
      } else {
        est = cardBox[i].height * Math.min(1.4, Math.max(0.7, cardBox[i].width / width)) + 22;
      }
      if (h[k] + est > tallest + 140) break;
      plan.push([cards[i], k]);
      h[k] += est;
    }
    if (!plan.length && seatTo < 0) return;
    const move = (el, to) => {
      const stub = document.createElement('i');
      stub.hidden = true;
      stub.className = 'fill-stub';
      stub.__moved = el;
      el.__stub = stub;
      el.replaceWith(stub);
      fill.moved.push({ el, stub });
      to.appendChild(el);
    };
    if (seatTo >= 0) move(seat, cols[seatTo]);
    const boxes = [];
    for (const [card, k] of plan) {
      if (!boxes[k]) {
        boxes[k] = document.createElement('div');
        boxes[k].className = 'col-cards';
        cols[k].appendChild(boxes[k]);
        fill.boxes.push(boxes[k]);
      }
      move(card, boxes[k]);
    }
    if (!area.querySelector(':scope > .dash-card')) { area.hidden = true; fill.area = area; }
  }

  let refillFrame = 0;
  function refill() {
    if (!onTable || refillFrame) return;
    refillFrame = requestAnimationFrame(() => { refillFrame = 0; if (page.drag.holdsCard()) return; unfill(true); fillColumns(); });
  }
  window.addEventListener('resize', refill);

  // The size observer: a panel or card whose height changes at the same width (a section opened,
  // a longer line) has the columns filled again; a change of width comes from a move or from the
  // window, which has its own event.
  const sizes = new WeakMap();
  const watcher = window.ResizeObserver ? new ResizeObserver((entries) => {
    let grew = false;
    for (const e of entries) {
      const { width, height } = e.contentRect;
      const was = sizes.get(e.target);
      if (was && Math.abs(was.width - width) < 1 && Math.abs(was.height - height) >= 1) grew = true;
      sizes.set(e.target, { width, height });
    }
    if (grew) refill();
  }) : null;

  function watch(main) {
    if (!watcher) return;
    watcher.disconnect();
    if (!onTable) return;
    for (const el of main.querySelectorAll('.play-col > *, .play-col > .col-cards > *, .table-cards > .dash-card'))
      if (!el.classList.contains('col-cards') && !el.__moved) watcher.observe(el);
  }

  page.layout = {
    // Whether cards stand away from where the markup put them.
    filled: () => fill.moved.length > 0,
    unfill: () => unfill(true),
    dropFill: () => unfill(false),
    refill,
    refillAtNextRedraw() { refillNext = true; },

    // After a redraw of NAME: the columns are filled again when the drawing changed the page's
    // shape (RESHAPED) or a refill waits.
    redrawn(name, main, reshaped) {
      onTable = name === 'play';
      if (reshaped || refillNext) {
        refillNext = false;
        unfill(true);
        fillColumns();
        watch(main);
      } else if (fill.area) {
        fill.area.hidden = true;  // the markup does not know the area was emptied
      }
    },
  };
})(window.sheetPage);
