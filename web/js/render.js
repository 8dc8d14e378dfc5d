// The render effect: the root's settings, the navigation and the page drawn in, then what the
// page adds on top of the markup (the portrait image, the folded sections the player opened, the
// strip of section links, the dashboard's tokens, effects and filled columns).
(function (page) {
  'use strict';

  const { $, pref, reducedMotion, morph } = page;
  const startedAt = performance.now();
  let shownPage = '';

  function openDetails() {
    return new Set([...document.querySelectorAll('#main details[open][data-detail]')].map((d) => d.getAttribute('data-detail')));
  }

  page.render = function (op) {
    const { layout, drag, dashboard } = page;
    const open = openDetails();
    const root = document.documentElement;
    // Attributes of the root restyle the whole document when they change: write only changes.
    const set = (name, value) => { if (root.getAttribute(name) !== value) root.setAttribute(name, value); };
    set('data-text-size', op.textSize);
    set('data-gh-section', op.section);
    set('data-gh-light', pref('light', 'hearth'));
    set('data-gh-session', pref('session', 'standard'));
    set('data-gh-motion', reducedMotion.matches ? 'reduced' : 'full');
    set('data-gh-hidden', document.hidden ? 'true' : 'false');
    // The animation clock goes on the parts drawn anew, not on the root, for the same reason.
    const sync = (-(performance.now() - startedAt) / 1000).toFixed(2) + 's';
    if (!root.style.getPropertyValue('--gh-sync')) root.style.setProperty('--gh-sync', sync);
    const main = $('main');
    const afresh = op.fade || !main.firstChild;
    // Changing the clock restyles everything under it, so a redraw in place leaves it alone.
    if (afresh) {
      main.style.setProperty('--gh-sync', sync);
      $('nav').style.setProperty('--gh-sync', sync);
    }
    $('brandLine').textContent = op.brand;
    const nav = $('nav');
    morph.draw(nav, op.nav, false);
    const light = nav.querySelector('[data-gh-pref="light"]');
    if (light) light.value = pref('light', 'hearth');
    drag.beforeRedraw();
    let restored = false;
    if (op.fade && main.firstChild && shownPage && shownPage !== op.page) {
      layout.unfill();  // a kept page holds its cards where the markup put them
      morph.keepPage(shownPage, main, op.id);
      restored = morph.restorePage(op.page, main, op.id);
    }
    if (afresh) layout.dropFill();
    morph.reshaped = false;
    if (restored) layout.refillAtNextRedraw();
    morph.draw(main, op.main, afresh && !restored);
    page.files.showPortrait(main);
    for (const d of main.querySelectorAll('details[data-detail]')) if (open.has(d.getAttribute('data-detail'))) d.open = true;
    jumpStrip(op.page);
    shownPage = op.page;
    dashboard.redrawn(op);
    layout.redrawn(op.page, main, morph.reshaped);
    drag.afterRedraw(main);
    if (op.fade) {
      if (window.scrollY) window.scrollTo(0, 0);
      main.classList.remove('fade');
      if (!reducedMotion.matches && !document.hidden) { void main.offsetWidth; main.classList.add('fade'); }
    }
  };

  // The headings the section strip leads to, in page order.
  function jumpHeads() {
    return [...$('main').querySelectorAll('h2')].filter((h) => !h.closest('.identity'));
  }

  function jumpStrip(name) {
    if (!['character', 'classplay', 'features'].includes(name)) return;
    const main = $('main');
    const heads = jumpHeads();
    const old = main.querySelector('.jump-strip');
    const after = main.querySelector('.subnav') || main.querySelector('.identity');
    if (old) {
      const labels = [...old.querySelectorAll('button')].map((b) => b.textContent);
      const placed = after ? after.nextElementSibling === old : main.firstElementChild === old;
      if (placed && labels.length === heads.length && heads.every((h, i) => h.textContent === labels[i])) return;
      old.remove();
    }
    if (heads.length < 4) return;
    const nav = document.createElement('nav');
    nav.className = 'jump-strip';
    nav.setAttribute('aria-label', 'Sections on this page');
    const kicker = document.createElement('span');
    kicker.className = 'kicker';
    kicker.textContent = 'On this page';
    nav.appendChild(kicker);
    heads.forEach((h, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'ghost small';
      b.setAttribute('data-action', 'gh-jump');
      b.setAttribute('data-key', String(i));
      b.textContent = h.textContent;
      nav.appendChild(b);
    });
    if (after) after.after(nav); else main.prepend(nav);
  }

  // Scrolls to the heading a button of the section strip names.
  page.jump = function (key) {
    const h = jumpHeads()[Number(key)];
    if (!h) return;
    const d = h.closest('details');
    if (d) d.open = true;
    h.scrollIntoView({ behavior: reducedMotion.matches ? 'auto' : 'smooth', block: 'start' });
  };
})(window.sheetPage);
