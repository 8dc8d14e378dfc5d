// What a redraw adds to the dashboard's tokens and panels. The record keeps only how many uses of
// a pool are spent; the page decides which of the drawn tokens show spent, so the token the player
// pressed is the one that turns, and plays the one-shot effects of what changed since the previous
// redraw of the same character.
(function (page) {
  'use strict';

  const { $, reducedMotion } = page;

  let tokenId = null;         // the character the token positions belong to
  let spentAt = new Map();    // pool key -> positions drawn spent, in the order they were added
  let changedAt = new Map();  // pool key -> positions that changed at the last redraw
  let press = null;           // { key, pos, spend, at }
  const PRESS_MS = 2500;

  function tokenGroup(btn) { return btn.closest('.pips, .crystals'); }

  function notePress(btn) {
    const group = tokenGroup(btn);
    if (!group) return;
    const pos = [...group.querySelectorAll('[data-action="v6-pip"]')].indexOf(btn);
    if (pos < 0) return;
    press = { key: btn.getAttribute('data-key'), pos, spend: btn.getAttribute('data-delta') === '1', at: performance.now() };
  }

  function positionsFor(key, max, u) {
    const before = (spentAt.get(key) || []).filter((p) => p < max);
    const list = before.slice();
    const recent = press && press.key === key && performance.now() - press.at < PRESS_MS;
    if (list.length < u && recent && press.spend && press.pos < max && !list.includes(press.pos)) list.push(press.pos);
    if (list.length > u && recent && !press.spend && list.includes(press.pos)) list.splice(list.indexOf(press.pos), 1);
    if (list.length === u && press && press.key === key) press = null;
    // Restores made elsewhere give back the most recently spent token.
    while (list.length > u) list.pop();
    // Spends made elsewhere take the right-hand tokens.
    for (let p = max - 1; list.length < u && p >= 0; p--) if (!list.includes(p)) list.push(p);
    const changed = [];
    for (let p = 0; p < max; p++) if (before.includes(p) !== list.includes(p)) changed.push(p);
    spentAt.set(key, list);
    changedAt.set(key, changed);
    return list;
  }

  function placeTokens(op) {
    if (op.id !== tokenId) { tokenId = op.id; spentAt = new Map(); press = null; }
    changedAt = new Map();
    const done = new Map();
    for (const group of $('main').querySelectorAll('.pips, .crystals')) {
      const buttons = [...group.querySelectorAll('[data-action="v6-pip"]')];
      if (!buttons.length) continue;
      const key = buttons[0].getAttribute('data-key');
      const max = Math.max(0, Math.min(100, Number(buttons[0].getAttribute('data-max')) || 0));
      if (!key || buttons.some((b) => b.getAttribute('data-key') !== key)) continue;
      let list = done.get(key);
      if (!list) {
        const u = Math.min(max, buttons.filter((b) => b.classList.contains('spent')).length);
        list = positionsFor(key, max, u);
        done.set(key, list);
      }
      const crystal = group.classList.contains('crystals');
      let name = group.getAttribute('aria-label') || '';
      if (crystal) {
        const label = group.parentElement && group.parentElement.querySelector('.small');
        name = label ? label.textContent.split(' · ')[0] : 'Spell slot';
      }
      buttons.forEach((b, i) => {
        const spent = list.includes(i);
        if (b.classList.contains('spent') !== spent) b.classList.toggle('spent', spent);
        const want = {
          'data-delta': spent ? '-1' : '1',
          'data-pos': String(i),
          'aria-label': name + (crystal ? ', slot ' : ', use ') + (i + 1) + ' of ' + max + ', ' +
            (spent ? 'spent. Restore it.' : 'available. Spend it.'),
          title: spent ? 'Spent. Restore' : 'Available. Spend',
        };
        for (const [a, v] of Object.entries(want)) if (b.getAttribute(a) !== v) b.setAttribute(a, v);
      });
    }
  }

  // One-shot change effects: the render's figures (op.pulse) against the previous render's.
  let pulsePrev = null;
  let pulseId = null;

  function once(host, kind) {
    if (!host) return;
    const fx = document.createElement('span');
    fx.className = 'fx-once fx-' + kind;
    fx.setAttribute('aria-hidden', 'true');
    const end = () => fx.remove();
    fx.addEventListener('animationend', end, { once: true });
    setTimeout(end, 900);
    host.appendChild(fx);
  }
  function flag(el, name) {
    if (!el) return;
    el.classList.add('fx-' + name);
    setTimeout(() => el.classList.remove('fx-' + name), 900);
  }

  function playChanges(op) {
    const now = op.pulse;
    const prev = pulsePrev;
    const same = pulseId === op.id;
    pulsePrev = now;
    pulseId = op.id;
    if (!now || !prev || !same || reducedMotion.matches || document.hidden) return;
    const main = $('main');
    if (now.ac !== prev.ac) for (const el of main.querySelectorAll('[data-action="v8-stat"][data-key="ac"]')) once(el, 'pulse');
    const vit = main.querySelector('.vitality');
    if (vit && now.hp !== prev.hp) {
      flag(vit, now.hp < prev.hp ? 'hurt' : 'mended');
      vit.style.setProperty('--fx-from', String(prev.fraction));
      vit.style.setProperty('--fx-to', String(now.fraction));
    }
    if (vit && now.temp > prev.temp) flag(vit, 'warded');
    if (now.boon !== prev.boon) {
      const boon = main.querySelector('.boon');
      flag(boon, now.boon > prev.boon ? 'gained' : 'paid');
      if (boon) once(boon.querySelector('h2') || boon, now.boon > prev.boon ? 'gain' : 'spend');
    }
    const used = (u) => (u && typeof u === 'object' ? u : {});
    const a = used(prev.used), b = used(now.used);
    for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
      const was = Number(a[key]) || 0, is = Number(b[key]) || 0;
      if (was === is) continue;
      for (const group of main.querySelectorAll('.pips, .crystals')) {
        const buttons = [...group.querySelectorAll('[data-action="v6-pip"]')];
        if (!buttons.length || buttons[0].getAttribute('data-key') !== key) continue;
        flag(group, is > was ? 'spent' : 'restored');
        if (!group.classList.contains('crystals')) continue;
        for (const p of changedAt.get(key) || []) if (buttons[p]) once(buttons[p], buttons[p].classList.contains('spent') ? 'spend' : 'restore');
      }
    }
    if (JSON.stringify(now.attuned) !== JSON.stringify(prev.attuned)) for (const s of main.querySelectorAll('.socket.filled, [data-attuned="true"]')) flag(s, 'attuned');
    if (now.selection && now.selection !== prev.selection) {
      flag(main.querySelector('[aria-pressed="true"][data-drag-item], .slot.selected'), 'traced');
      for (const t of main.querySelectorAll('.totals, .highlight')) flag(t, 'pulse');
    }
    if (now.jobsDone > prev.jobsDone) for (const s of main.querySelectorAll('.seal')) flag(s, 'stamped');
  }

  page.dashboard = {
    // A token pressed by pointer or key, before its event goes to the core.
    notePress,
    redrawn(op) {
      placeTokens(op);
      playChanges(op);
    },
  };
})(window.sheetPage);
