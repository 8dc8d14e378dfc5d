// Drawing markup into the live page. A redraw of the same page brings the live nodes in line with
// the new markup and touches only what differs, so the browser restyles and lays out the changed
// parts alone; a page switch draws the page afresh, or brings back the nodes of a page kept from
// a moment ago.
(function (page) {
  'use strict';

  const scratch = document.createElement('template');
  const morph = page.morph = {
    // Whether the last drawing added, replaced or removed nodes (the column filling is then
    // decided again).
    reshaped: false,
  };

  // The element the player last acted on: its branch is always brought in line, since its live
  // state (a ticked box, a typed value) may differ from its markup while the markup is unchanged.
  // These listeners come before any that sends an event, so the redraw it causes knows the element.
  let touched = null;
  for (const type of ['pointerdown', 'click', 'input', 'change', 'keydown'])
    document.addEventListener(type, (e) => { touched = e.target; }, true);

  // The nodes that stand for the markup's children of EL. The page adds nodes of its own, which
  // are left out: the section strip and the card boxes of the column filling; and a card or seat
  // the filling moved away stands in the place its stub keeps.
  function liveKids(el) {
    const out = [];
    const moved = page.layout.filled();
    for (let n = el.firstChild; n; n = n.nextSibling) {
      if (!moved) {
        if (!(n.nodeType === 1 && n.classList.contains('jump-strip'))) out.push(n);
        continue;
      }
      if (n.nodeType === 1) {
        if (n.__moved) { out.push(n.__moved); continue; }
        if (n.__stub) continue;  // the companion seat moved into this column from another
        if (n.classList.contains('jump-strip') || n.classList.contains('col-cards')) continue;
      }
      out.push(n);
    }
    return out;
  }

  // Before a node is added, replaced or removed the filled columns are undone, so every node is
  // back where the markup put it; the filling then runs afresh after the redraw.
  function reshape() {
    morph.reshaped = true;
    if (page.layout.filled()) page.layout.unfill();
  }

  function morphChildren(live, next) {
    const kids = liveKids(live);
    let i = 0;
    for (let b = next.firstChild; b; i++) {
      const following = b.nextSibling;
      const a = kids[i];
      if (!a) {
        reshape();
        live.appendChild(b);
      } else if (a.nodeType === b.nodeType && a.nodeName === b.nodeName) {
        morphNode(a, b);
      } else {
        reshape();
        live.replaceChild(b, a);
      }
      b = following;
    }
    if (i < kids.length) reshape();
    for (; i < kids.length; i++) live.removeChild(kids[i]);
  }

  function morphNode(a, b) {
    if (a.nodeType !== 1) {
      if (a.data !== b.data) a.data = b.data;
      return;
    }
    if (!(touched && a.contains(touched)) && a.isEqualNode(b)) return;
    // The portrait's source is set by the page, never by the markup.
    const keepSrc = a.nodeName === 'IMG' && a.hasAttribute('data-portrait') &&
      a.getAttribute('data-portrait') === b.getAttribute('data-portrait');
    const wasOpen = a.nodeName === 'DETAILS' && a.open;
    for (let i = a.attributes.length - 1; i >= 0; i--) {
      const name = a.attributes[i].name;
      if (!b.hasAttribute(name) && !(keepSrc && name === 'src')) a.removeAttribute(name);
    }
    for (const at of b.attributes) if (a.getAttribute(at.name) !== at.value) a.setAttribute(at.name, at.value);
    switch (a.nodeName) {
      case 'INPUT':
        if (a.type === 'checkbox' || a.type === 'radio') a.checked = b.hasAttribute('checked');
        else if (a.type !== 'file' && a.value !== (b.getAttribute('value') || '')) a.value = b.getAttribute('value') || '';
        return;
      case 'TEXTAREA':
        if (a.value !== b.textContent) a.value = b.textContent;
        return;
      case 'SELECT':
        morphChildren(a, b);
        selectMarked(a);
        return;
      case 'DETAILS':
        // A folded section the player opened stays open, as a fresh page would reopen it.
        if (wasOpen && a.hasAttribute('data-detail')) a.open = true;
        break;
    }
    morphChildren(a, b);
  }

  function selectMarked(select) {
    let index = select.multiple ? -1 : 0;
    for (let i = 0; i < select.options.length; i++) if (select.options[i].hasAttribute('selected')) { index = i; if (!select.multiple) break; }
    if (select.multiple) for (const o of select.options) o.selected = o.hasAttribute('selected');
    else if (select.selectedIndex !== index) select.selectedIndex = index;
  }

  // The markup's top-level pieces, cut where the tag depth returns to zero; null when the markup
  // is not cleanly nested, and the caller then takes it whole.
  const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
  function topPieces(html) {
    const out = [];
    let depth = 0, start = 0, i = 0;
    while (i < html.length) {
      const lt = html.indexOf('<', i);
      if (lt < 0) break;
      if (html.startsWith('<!--', lt)) {
        const end = html.indexOf('-->', lt);
        if (end < 0) return null;
        i = end + 3;
        continue;
      }
      const gt = html.indexOf('>', lt);
      if (gt < 0) return null;
      const closing = html.charCodeAt(lt + 1) === 47;
      let k = lt + (closing ? 2 : 1);
      const from = k;
      for (let c = html.charCodeAt(k); (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 45; c = html.charCodeAt(++k));
      const name = html.slice(from, k).toLowerCase();
      i = gt + 1;
      if (closing) {
        depth -= 1;
        if (depth < 0) return null;
      } else if (!VOID.has(name) && html.charCodeAt(gt - 1) !== 47) {
        depth += 1;
        if (name === 'textarea' || name === 'script' || name === 'style') {
          const end = html.indexOf('</' + name, i);
          if (end < 0) return null;
          i = end;
        }
      }
      if (depth === 0) {
        out.push(html.slice(start, i));
        start = i;
      }
    }
    if (depth !== 0) return null;
    if (start < html.length) out.push(html.slice(start));
    return out;
  }

  // A piece's opening tag and what lies inside it, when it is one plain container whose inner
  // markup can be cut into pieces again; null otherwise.
  const CONTAINERS = new Set(['div', 'section', 'article', 'ul', 'ol', 'li', 'header', 'footer', 'main', 'aside']);
  function container(piece) {
    if (piece.charCodeAt(0) !== 60) return null;
    const gt = piece.indexOf('>');
    if (gt < 0 || piece.charCodeAt(gt - 1) === 47) return null;
    let k = 1;
    for (let c = piece.charCodeAt(k); (c >= 97 && c <= 122) || (c >= 48 && c <= 57); c = piece.charCodeAt(++k));
    const name = piece.slice(1, k);
    const close = '</' + name + '>';
    if (!CONTAINERS.has(name) || !piece.endsWith(close)) return null;
    return { open: piece.slice(0, gt + 1), inner: piece.slice(gt + 1, piece.length - close.length) };
  }

  // Only the pieces whose markup changed (or that hold what the player just acted on) are parsed
  // and brought in line, and a changed container whose own tag stayed the same is cut into its
  // pieces in turn, so a change deep in a long column parses that card alone.
  function drawPieces(el, html) {
    const pieces = topPieces(html);
    const before = el.__pieces;
    el.__pieces = pieces;
    if (!pieces || !before || before.length !== pieces.length) return false;
    const live = liveKids(el);
    if (live.length !== pieces.length) return false;
    for (let i = 0; i < pieces.length; i++) {
      const node = live[i];
      if (pieces[i] === before[i] && !(touched && node.contains(touched))) continue;
      const now = node.nodeType === 1 ? container(pieces[i]) : null;
      const was = now ? container(before[i]) : null;
      if (now && was && now.open === was.open && node.__pieces && drawPieces(node, now.inner)) continue;
      scratch.innerHTML = pieces[i];
      const next = scratch.content;
      if (next.childNodes.length === 1 && next.firstChild.nodeType === node.nodeType && next.firstChild.nodeName === node.nodeName) {
        morphNode(node, next.firstChild);
        if (now) node.__pieces = topPieces(now.inner);
      } else {
        reshape();
        el.replaceChild(next, node);
        el.__pieces = null;  // the live nodes no longer match the pieces one for one
      }
      scratch.innerHTML = '';
    }
    return true;
  }

  // Draws HTML into EL: afresh (its nodes built anew), or in place.
  morph.draw = function (el, html, afresh) {
    if (afresh) {
      morph.reshaped = true;
      el.innerHTML = html;
      el.__pieces = topPieces(html);
      return;
    }
    if (drawPieces(el, html)) return;
    scratch.innerHTML = html;
    morphChildren(el, scratch.content);
    scratch.innerHTML = '';
  };

  // EL's nodes no longer stand where its last markup put them: the next drawing compares them whole.
  morph.forget = function (el) { el.__pieces = null; };

  // The last pages left are kept, detached, for the character they were drawn for: going back
  // to one brings its nodes in line with the new markup instead of building the page again.
  const keptPages = new Map();  // page -> fragment holding its nodes
  let keptFor = null;
  const KEEP_PAGES = 2;
  morph.keepPage = function (name, main, id) {
    if (keptFor !== id) keptPages.clear();
    keptFor = id;
    const frag = document.createDocumentFragment();
    frag.__pieces = main.__pieces;
    while (main.firstChild) frag.appendChild(main.firstChild);
    main.__pieces = null;
    keptPages.delete(name);
    keptPages.set(name, frag);
    while (keptPages.size > KEEP_PAGES) keptPages.delete(keptPages.keys().next().value);
  };
  morph.restorePage = function (name, main, id) {
    const frag = keptFor === id ? keptPages.get(name) : null;
    if (!frag) return false;
    keptPages.delete(name);
    main.__pieces = frag.__pieces;
    main.appendChild(frag);
    return true;
  };
})(window.sheetPage);
