// The platform layer of the page: DOM events in, the core's effects out. It owns only what needs
// a DOM (listeners, the dialog element, timers, pickers and file handles, downloads); every
// decision and every text comes from the core.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const dialog = $('dialog');
  const toast = $('toast');
  const fileInput = $('fileInput');
  const portraitInput = $('portraitInput');
  const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : { matches: false };

  let core = null;
  let toastTimer = 0;
  let handle = null;          // file handle the next save writes to
  let pendingHandle = null;   // handle of the file being loaded through the open picker
  let pendingFile = null;     // file being loaded (picker, input or drop)
  let pendingPortrait = null;
  let backdropPress = false;
  let portrait = { id: 0, url: '' };  // the image made from the record's portrait, by its number
  let loading = 0;            // the file read in progress; a newer read stops an older one
  let idleTimer = 0;
  let opener = null;          // the control that opened the dialog
  let openerKey = '';
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const DRAFT_KEY = 'quellmar-binder-folio-draft-v1';
  const startedAt = performance.now();
  const picker = { save: typeof window.showSaveFilePicker === 'function', open: typeof window.showOpenFilePicker === 'function' };
  const fileTypes = [{ description: 'Character JSON', accept: { 'application/json': ['.json'] } }];

  function pref(name, fallback) {
    try { return localStorage.getItem('hollmere_' + name) || fallback; } catch (e) { return fallback; }
  }
  function setPref(name, value) {
    try { localStorage.setItem('hollmere_' + name, value); } catch (e) { /* preferences are best effort */ }
  }

  const platform = {
    storageGet(key) { try { return localStorage.getItem(key); } catch (e) { return null; } },
    storageSet(key, value) { try { localStorage.setItem(key, value); return true; } catch (e) { return false; } },
    // Browsers hold at most 10 MiB of UTF-16 in an origin's local storage (some only half of
    // that), so a longer text would be refused anyway: it is refused without the cost of trying.
    storageRefuses(units) { return units > 5 * 1024 * 1024; },
    storageRemove(key) { try { localStorage.removeItem(key); } catch (e) { /* nothing stored to remove */ } },
    localTimeHM() { return new Date().toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }); },
    randomUUID() { try { return (crypto && crypto.randomUUID) ? crypto.randomUUID() : null; } catch (e) { return null; } },
  };

  // Texts cross into the core as UTF-8 in its memory and come back with their length, so each
  // crossing is one native encode or decode.
  function put(text) {
    return putBytes(encoder.encode(text));
  }

  function putBytes(bytes) {
    const ptr = core._malloc(bytes.length + 1);
    core.HEAPU8.set(bytes, ptr);
    core.HEAPU8[ptr + bytes.length] = 0;
    return [ptr, bytes.length];
  }

  // Arguments: a text, or { bytes } passed with its length.
  function call(fn, ...args) {
    const ptrs = [];
    const argv = [];
    for (const arg of args) {
      const [ptr, length] = arg.bytes ? putBytes(arg.bytes) : put(arg);
      ptrs.push(ptr);
      argv.push(ptr);
      if (arg.bytes) argv.push(length);
    }
    const out = core['_' + fn](...argv);
    for (const ptr of ptrs) core._free(ptr);
    const text = decoder.decode(core.HEAPU8.subarray(out, out + core._sheet_out_length()));
    core._sheet_free(out);
    return text;
  }

  function send(event) {
    if (!core) return;
    apply(JSON.parse(call('sheet_event', JSON.stringify(event))));
    if (event.type !== 'idle') quietLater();
  }

  // An event whose payload carries a long text (UTF-8 bytes): it goes beside the event's JSON.
  function sendBytes(event, bytes) {
    if (!core) return;
    apply(JSON.parse(call('sheet_event_text', JSON.stringify(event), { bytes })));
  }

  // A quiet moment after the last event: the core may write the draft whole then.
  function quietLater() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (window.requestIdleCallback) window.requestIdleCallback(() => send({ type: 'idle' }), { timeout: 2000 });
      else send({ type: 'idle' });
    }, 2000);
  }

  // ---- effects ----

  function dataOf(el) {
    const data = {};
    for (const a of el.attributes) if (a.name.startsWith('data-')) data[a.name.slice(5)] = a.value;
    return data;
  }

  function openDetails() {
    return new Set([...document.querySelectorAll('#main details[open][data-detail]')].map((d) => d.getAttribute('data-detail')));
  }

  // ---- drawing ----

  // A redraw of the same page brings the live nodes in line with the new markup and touches only
  // what differs, so the browser restyles and lays out the changed parts alone; a page switch
  // draws the page afresh.
  const scratch = document.createElement('template');
  // The element the player last acted on: its branch is always brought in line, since its live
  // state (a ticked box, a typed value) may differ from its markup while the markup is unchanged.
  let touched = null;
  for (const type of ['pointerdown', 'click', 'input', 'change', 'keydown'])
    document.addEventListener(type, (e) => { touched = e.target; }, true);

  // The nodes that stand for the markup's children of EL: the section strip and the card boxes
  // the column filling adds are the page's own and left out, and a card or seat the filling moved
  // away stands in the place its stub keeps.
  function liveKids(el) {
    const out = [];
    const moved = fill.moved.length > 0;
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
  let reshaped = false;
  let refillNext = false;
  function reshape() {
    reshaped = true;
    if (fill.moved.length) unfill(false);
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

  function draw(el, html, afresh) {
    if (afresh) {
      reshaped = true;
      el.innerHTML = html;
      el.__pieces = topPieces(html);
      return;
    }
    if (drawPieces(el, html)) return;
    scratch.innerHTML = html;
    morphChildren(el, scratch.content);
    scratch.innerHTML = '';
  }

  // The last pages left are kept, detached, for the character they were drawn for: going back
  // to one brings its nodes in line with the new markup instead of building the page again.
  const keptPages = new Map();  // page -> fragment holding its nodes
  let keptFor = null;
  const KEEP_PAGES = 2;
  function keepPage(page, main, id) {
    if (keptFor !== id) keptPages.clear();
    keptFor = id;
    const frag = document.createDocumentFragment();
    frag.__pieces = main.__pieces;
    while (main.firstChild) frag.appendChild(main.firstChild);
    main.__pieces = null;
    keptPages.delete(page);
    keptPages.set(page, frag);
    while (keptPages.size > KEEP_PAGES) keptPages.delete(keptPages.keys().next().value);
  }
  function restorePage(page, main, id) {
    const frag = keptFor === id ? keptPages.get(page) : null;
    if (!frag) return false;
    keptPages.delete(page);
    main.__pieces = frag.__pieces;
    main.appendChild(frag);
    return true;
  }

  function applyRender(op) {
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
    draw(nav, op.nav, false);
    const light = nav.querySelector('[data-gh-pref="light"]');
    if (light) light.value = pref('light', 'hearth');
    cancelDrag();
    let restored = false;
    if (op.fade && main.firstChild && lastPage && lastPage !== op.page) {
      unfill(false);  // a kept page holds its cards where the markup put them
      keepPage(lastPage, main, op.id);
      restored = restorePage(op.page, main, op.id);
    }
    if (afresh) unfill(true);
    reshaped = false;
    if (restored) refillNext = true;
    draw(main, op.main, afresh && !restored);
    showPortrait(main);
    for (const d of main.querySelectorAll('details[data-detail]')) if (open.has(d.getAttribute('data-detail'))) d.open = true;
    jumpStrip(op.page);
    dashboard(op);
    if (op.fade) {
      if (window.scrollY) window.scrollTo(0, 0);
      main.classList.remove('fade');
      if (!reducedMotion.matches && !document.hidden) { void main.offsetWidth; main.classList.add('fade'); }
    }
  }

  // The portrait's data URL comes once per portrait; the page shows it through an object URL made
  // then, so renders carry only the image's number.
  function setPortrait(op) {
    if (portrait.url.startsWith('blob:')) URL.revokeObjectURL(portrait.url);
    portrait = { id: 0, url: '' };
    const url = String(op.url || '');
    const comma = url.indexOf(',');
    if (!op.id || comma < 0) return;
    try {
      const type = url.slice(5, url.indexOf(';'));
      const b64 = url.slice(comma + 1);
      let bytes;
      if (typeof Uint8Array.fromBase64 === 'function') {
        bytes = Uint8Array.fromBase64(b64);
      } else {
        const bin = atob(b64);
        bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      }
      portrait = { id: String(op.id), url: URL.createObjectURL(new Blob([bytes], { type })) };
    } catch (e) {
      // Base64 the decoder will not take (a broken length): the image tries the data URL itself.
      portrait = { id: String(op.id), url };
    }
    showPortrait(document);
  }

  // The record for paper is built from the live character just before the print dialog opens.
  function printRecord(op) {
    let region = document.getElementById('print-record');
    if (!region) {
      region = document.createElement('div');
      region.id = 'print-record';
      region.setAttribute('aria-hidden', 'true');
      document.body.appendChild(region);
    }
    region.innerHTML = op.html;
    if (op.open) window.print();
  }
  // The browser's own print command gets the same record.
  window.addEventListener('beforeprint', () => send({ type: 'click', action: 'v10-print', data: { prepare: '1' } }));

  function showPortrait(root) {
    for (const img of root.querySelectorAll('img[data-portrait]'))
      if (img.getAttribute('data-portrait') === portrait.id && img.getAttribute('src') !== portrait.url) img.src = portrait.url;
  }

  function jumpStrip(page) {
    if (!['character', 'classplay', 'features'].includes(page)) return;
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

  function notice(text) {
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { toast.hidden = true; }, 4600);
  }

  function download(text, name, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function saveFile(op) {
    const recordId = op.recordId;
    if (!picker.save) {
      download(op.text, op.name, 'application/json');
      send({ type: 'saveFinished', payload: { outcome: 'download', recordId } });
      return;
    }
    try {
      let target = op.reuse ? handle : null;
      let newHandle = false;
      if (!target) {
        target = await window.showSaveFilePicker({ suggestedName: op.name, types: fileTypes });
        newHandle = true;
      }
      const w = await target.createWritable();
      await w.write(op.text);
      await w.close();
      if (newHandle) handle = target;
      send({ type: 'saveFinished', payload: { outcome: 'picker', newHandle, recordId } });
    } catch (err) {
      send({ type: 'saveFinished', payload: { outcome: err && err.name === 'AbortError' ? 'cancelled' : 'failed', recordId } });
    }
  }

  async function openFile(op) {
    if (!op.plain && picker.open) {
      try {
        const [h] = await window.showOpenFilePicker({ types: fileTypes, multiple: false });
        const file = await h.getFile();
        pendingHandle = h;
        pendingFile = file;
        send({ type: 'fileChosen', payload: { source: 'picker', name: file.name, size: file.size } });
      } catch (err) {
        if (err && err.name === 'AbortError') return;
        send({ type: 'openFailed' });
      }
      return;
    }
    fileInput.value = '';
    fileInput.click();
  }

  function readFile(op) {
    if (op.purpose === 'portrait') {
      const file = pendingPortrait;
      if (!file) return;
      const reader = new FileReader();
      reader.onload = () => send({ type: 'portraitData', payload: { dataUrl: String(reader.result) } });
      reader.readAsDataURL(file);
      return;
    }
    const file = pendingFile;
    if (!file) return;
    const token = ++loading;
    file.arrayBuffer().then(
      (buffer) => sendFile(token, op.source, file.name, new Uint8Array(buffer)),
      (err) => notice('Could not load: ' + (err && err.message ? err.message : 'the file could not be read.')));
  }

  // The file's bytes go to the core as they are, in parts, one task each, so the page answers
  // while a large file loads. The core reads them as text the way the browser would.
  const PART = 2 * 1024 * 1024;
  async function sendFile(token, source, name, bytes) {
    for (let at = 0; at < bytes.length || at === 0;) {
      let end = Math.min(bytes.length, at + PART);
      // Cut before the first byte of a character (at most three continuation bytes back).
      for (let k = 0; k < 3 && end < bytes.length && (bytes[end] & 0xc0) === 0x80; k++) end -= 1;
      sendBytes({ type: 'filePart', payload: { first: at === 0 } }, bytes.subarray(at, end));
      await new Promise((r) => setTimeout(r, 0));
      if (token !== loading) return;
      if (end >= bytes.length) break;
      at = end;
    }
    send({ type: 'fileText', payload: { source, name, parts: true } });
  }

  function apply(ops) {
    for (const op of ops) {
      switch (op.op) {
        case 'render': applyRender(op); break;
        case 'print': printRecord(op); break;
        case 'portrait': setPortrait(op); break;
        case 'title': document.title = op.text; break;
        case 'status': $('saveStatus').textContent = op.text; break;
        case 'notice': notice(op.text); break;
        case 'console': console.error(op.text); break;
        case 'dialog':
          $('dialogTitle').textContent = op.title;
          $('dialogBody').innerHTML = op.body;
          if (!dialog.open) {
            opener = document.activeElement && document.activeElement !== document.body ? document.activeElement : null;
            openerKey = opener ? keyOf(opener) : '';
            dialog.showModal();
          }
          $('dialogBody').scrollTop = 0;
          dialog.scrollTop = 0;
          break;
        case 'dialogClose': if (dialog.open) dialog.close(); break;
        case 'patch': {
          // One part of the open dialog drawn anew; the rest of it, and the focus, stay as they are.
          const el = document.getElementById(op.id);
          if (el && dialog.contains(el)) {
            el.innerHTML = op.html;
            if (op.top) el.scrollTop = 0;
          }
          break;
        }
        case 'control': {
          for (const el of document.querySelectorAll('[data-field]'))
            if (el.getAttribute('data-field') === op.field) el.value = op.value;
          break;
        }
        case 'handle':
          if (op.do === 'forget') handle = null;
          else if (op.do === 'adoptPending') { handle = pendingHandle; pendingHandle = null; }
          else if (op.do === 'discardPending') { pendingHandle = null; pendingFile = null; }
          break;
        case 'saveFile': saveFile(op); break;
        case 'download': download(op.text, op.name, op.type || 'application/json'); break;
        case 'openFile': openFile(op); break;
        case 'readFile': readFile(op); break;
        case 'next': setTimeout(() => send(op.event), 0); break;
        case 'openPortrait': portraitInput.value = ''; portraitInput.click(); break;
        case 'confirm':
          if (window.confirm(op.text)) send(op.then);
          else { pendingFile = null; }
          break;
        default: break;
      }
    }
  }

  // ---- events ----

  function controlEvent(type, el) {
    const ev = { type, field: el.getAttribute('data-field') || '', data: dataOf(el), value: el.value, checked: !!el.checked,
      inputType: el.tagName === 'INPUT' ? (el.type || 'text') : el.tagName.toLowerCase(), number: el.hasAttribute('data-number') };
    const scope = el.closest('[data-mc]');
    if (scope) ev.mc = scope.getAttribute('data-mc');
    ev.inDialog = dialog.contains(el);
    return ev;
  }

  document.addEventListener('click', (e) => {
    const el = e.target.closest ? e.target.closest('[data-action]') : null;
    if (el && !el.disabled) {
      const action = el.getAttribute('data-action');
      if (action === 'gh-jump') { jump(el.getAttribute('data-key')); return; }
      // Session mode belongs to the device, not the character: the style sheet does the rest.
      if (action === 'gh-session') {
        const next = pref('session', 'standard') === 'compact' ? 'standard' : 'compact';
        setPref('session', next);
        document.documentElement.setAttribute('data-gh-session', next);
        return;
      }
      const ev = { type: 'click', action, data: dataOf(el), inDialog: dialog.contains(el) };
      const scope = el.closest('[data-mc]');
      if (scope) ev.mc = scope.getAttribute('data-mc');
      const withId = el.getAttribute('data-with');
      if (withId && $(withId)) ev.value = $(withId).value;
      if (ev.inDialog) {
        ev.form = {};
        for (const f of dialog.querySelectorAll('[data-form]')) ev.form[f.getAttribute('data-form')] = f.value;
      }
      send(ev);
      // The cleared filter keeps the player where they were typing.
      if (action === 'v14-filter-clear') {
        const input = liveInput(el.getAttribute('data-key'));
        if (input) { liveFilter(input); input.focus(); }
      }
      return;
    }
    // The backdrop closes the dialog only when both press and release happen outside its box.
    if (e.target === dialog && backdropPress && outsideBox(e)) send({ type: 'dialogCancel' });
  });

  function outsideBox(e) {
    const r = dialog.getBoundingClientRect();
    return e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
  }

  document.addEventListener('pointerdown', (e) => {
    backdropPress = e.target === dialog && outsideBox(e);
    const pip = e.target.closest ? e.target.closest('[data-action="v6-pip"]') : null;
    if (pip) notePress(pip);
    send({ type: 'pointerdown', inButton: !!(e.target.closest && e.target.closest('button')) });
  }, true);
  document.addEventListener('pointerup', () => { setTimeout(() => send({ type: 'pointerup' }), 0); }, true);

  // Controls the core listens to carry a field path or another data attribute of their owner;
  // the create dialog's form controls are read only when its button is pressed.
  function reportable(el) {
    if (!el.attributes || el.hasAttribute('data-form')) return false;
    for (const a of el.attributes) if (a.name.startsWith('data-')) return true;
    return false;
  }

  document.addEventListener('input', (e) => {
    const el = e.target;
    if (el === fileInput || el === portraitInput) return;
    if (el.hasAttribute && el.hasAttribute('data-live-query')) liveFilter(el);
    if (reportable(el)) send(controlEvent('input', el));
  });
  document.addEventListener('change', (e) => {
    const el = e.target;
    if (el === fileInput) {
      const file = el.files && el.files[0];
      if (!file) return;
      pendingFile = file;
      pendingHandle = null;
      send({ type: 'fileChosen', payload: { source: 'input', name: file.name, size: file.size } });
      return;
    }
    if (el === portraitInput) {
      const file = el.files && el.files[0];
      if (!file) return;
      pendingPortrait = file;
      send({ type: 'portraitChosen', payload: { type: file.type, size: file.size } });
      return;
    }
    if (el.getAttribute && el.getAttribute('data-gh-pref') === 'light') {
      setPref('light', el.value);
      document.documentElement.setAttribute('data-gh-light', el.value);
      return;
    }
    if (reportable(el)) send(controlEvent('change', el));
  });

  dialog.addEventListener('cancel', (e) => { e.preventDefault(); send({ type: 'dialogCancel' }); });
  // Closing hands the focus back to what opened the dialog (or to its redrawn twin).
  dialog.addEventListener('close', () => {
    let back = opener && opener.isConnected ? opener : null;
    if (!back && openerKey) back = [...document.querySelectorAll('[data-action]')].find((b) => !dialog.contains(b) && keyOf(b) === openerKey) || null;
    opener = null;
    openerKey = '';
    if (back && typeof back.focus === 'function') back.focus();
  });
  // Tab and Shift+Tab go round the dialog's own controls.
  dialog.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || !dialog.open) return;
    const list = [...dialog.querySelectorAll('button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])')]
      .filter((el) => !el.disabled && el.getClientRects().length > 0);
    if (!list.length) return;
    const first = list[0], last = list[list.length - 1];
    if (e.shiftKey && (document.activeElement === first || !dialog.contains(document.activeElement))) { e.preventDefault(); last.focus(); }
    else if (!e.shiftKey && (document.activeElement === last || !dialog.contains(document.activeElement))) { e.preventDefault(); first.focus(); }
  });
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
    if (e.key === 'Escape' && drag) { e.preventDefault(); cancelDrag(); return; }
    if ((e.key === 'Enter' || e.key === ' ') && el.closest && el.closest('[data-action="v6-pip"]')) notePress(el.closest('[data-action="v6-pip"]'));
  }, true);

  document.addEventListener('dragover', (e) => {
    if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault();
  });
  document.addEventListener('drop', (e) => {
    const files = e.dataTransfer && e.dataTransfer.files;
    if (!files || !files.length) return;
    e.preventDefault();
    pendingFile = files[0];
    pendingHandle = null;
    send({ type: 'drop', payload: { name: files[0].name, size: files[0].size } });
  });

  window.addEventListener('beforeunload', (e) => {
    if (core && core._sheet_dirty()) { e.preventDefault(); e.returnValue = ''; }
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

  // The headings the section strip leads to, in page order.
  function jumpHeads() {
    return [...$('main').querySelectorAll('h2')].filter((h) => !h.closest('.identity'));
  }

  function jump(key) {
    const h = jumpHeads()[Number(key)];
    if (!h) return;
    const d = h.closest('details');
    if (d) d.open = true;
    h.scrollIntoView({ behavior: reducedMotion.matches ? 'auto' : 'smooth', block: 'start' });
  }

  function registerSummaryTool() {
    try {
      const mc = document.modelContext;
      if (!mc || typeof mc.registerTool !== 'function') return;
      const p = mc.registerTool({
        name: 'read_character_summary',
        title: 'Read character',
        description: 'Read the current character and derived values without changing it.',
        inputSchema: { type: 'object', properties: {}, additionalProperties: false },
        annotations: { readOnlyHint: true, untrustedContentHint: true },
        execute: async () => JSON.parse(call('sheet_summary')),
      });
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch (e) { /* the summary tool is optional */ }
  }

  // ---- the dashboard: live filters, token positions, change effects, column filling, card drag ----

  // A control's identity across redraws: its action and parameters.
  function keyOf(el) {
    if (!el.getAttribute) return '';
    const parts = [];
    for (const name of ['data-action', 'data-key', 'data-id', 'data-i', 'data-tab', 'data-dir', 'data-delta'])
      if (el.hasAttribute(name)) parts.push(name + '=' + el.getAttribute(name));
    return parts.length && el.hasAttribute('data-action') ? parts.join('&') : '';
  }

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
    refill();
  }

  // Which tokens show as spent. The record keeps only how many uses are spent; the page keeps,
  // per pool key, the positions drawn spent, so the token the player pressed is the one that turns.
  let tokenId = null;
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

  // One-shot change effects: what changed since the previous redraw of the same character.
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

  function pulse(op) {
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

  // Column filling: with three columns showing, the remaining cards go into the shortest column
  // while the columns stay even. Heights are read once, before anything moves. A moved card
  // leaves a hidden stub in its place, so a redraw brings it in line where it now stands; the
  // filling is decided again only when a redraw adds, replaces or removes nodes, the window
  // changes size, or something in the columns or a card changes height.
  let fill = { moved: [], boxes: [], area: null };
  let lastPage = '';
  let cardOrder = [];  // the card ids in the order the core drew them

  function unfill(afresh) {
    if (afresh) for (const m of fill.moved) m.el.__stub = null;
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
    if (lastPage !== 'play' || !threeColumns()) return;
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
    if (lastPage !== 'play' || refillFrame) return;
    refillFrame = requestAnimationFrame(() => { refillFrame = 0; if (drag) return; unfill(false); fillColumns(); });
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
    if (lastPage !== 'play') return;
    for (const el of main.querySelectorAll('.play-col > *, .play-col > .col-cards > *, .table-cards > .dash-card'))
      if (!el.classList.contains('col-cards') && !el.__moved) watcher.observe(el);
  }

  function dashboard(op) {
    lastPage = op.page;
    placeTokens(op);
    pulse(op);
    const main = $('main');
    if (reshaped || refillNext) {
      refillNext = false;
      unfill(false);
      fillColumns();
      watch(main);
    } else if (fill.area) {
      fill.area.hidden = true;  // the markup does not know the area was emptied
    }
    cardOrder = drawnOrder(main);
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

  // Dragging a card by its handle; the arrow buttons are the keyboard's way to do the same.
  let drag = null;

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

  function dragOver(x, y) {
    if (!drag) return;
    const under = document.elementFromPoint(x, y);
    const other = under && under.closest ? under.closest('.dash-card') : null;
    if (!other || other === drag.card || other.parentNode !== drag.parent) return;
    if (other.classList.contains('pinned') !== drag.pinned) return;
    const r = other.getBoundingClientRect();
    const before = y < r.top + r.height / 2;
    const target = before ? other : other.nextSibling;
    if (target === drag.card || drag.card.nextSibling === target) return;
    animateMoves(drag.parent, () => drag.parent.insertBefore(drag.card, target));
  }

  function autoScroll() {
    if (!drag) return;
    const y = drag.y;
    const step = y < 65 ? -12 : y > window.innerHeight - 65 ? 12 : 0;
    if (step) { window.scrollBy(0, step); dragOver(drag.x, drag.y); }
    drag.frame = requestAnimationFrame(autoScroll);
  }

  function endDrag(keep) {
    if (!drag) return;
    const d = drag;
    drag = null;
    cancelAnimationFrame(d.frame);
    if (d.ghost) d.ghost.remove();
    d.card.classList.remove('drag-placeholder');
    document.documentElement.removeAttribute('data-gh-dragging');
    const now = [...d.parent.children];
    const moved = now.some((c, i) => c !== d.start[i]);
    if (!keep) {
      if (moved && d.parent.isConnected) for (const c of d.start) d.parent.appendChild(c);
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
    unfill(false);
    refillNext = true;
    $('main').__pieces = null;
    send({ type: 'click', action: 'v8-drag-order', data: { ids: order.join('\n') } });
  }
  function cancelDrag() { endDrag(false); }

  document.addEventListener('pointerdown', (e) => {
    const handle = e.target.closest ? e.target.closest('[data-drag-card]') : null;
    if (!handle || e.button !== 0 || drag) return;
    const card = handle.closest('.dash-card');
    if (!card || !card.parentNode) return;
    e.preventDefault();
    const r = card.getBoundingClientRect();
    drag = { card, parent: card.parentNode, start: [...card.parentNode.children], pinned: card.classList.contains('pinned'),
      dx: e.clientX - r.left, dy: e.clientY - r.top, width: r.width, x: e.clientX, y: e.clientY, ghost: null, frame: 0, pointer: e.pointerId };
  });
  document.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    drag.x = e.clientX;
    drag.y = e.clientY;
    if (!drag.ghost) {
      const g = drag.card.cloneNode(true);
      g.className += ' drag-ghost';
      g.removeAttribute('data-card');
      g.setAttribute('aria-hidden', 'true');
      g.style.width = drag.width + 'px';
      document.body.appendChild(g);
      drag.ghost = g;
      drag.card.classList.add('drag-placeholder');
      document.documentElement.setAttribute('data-gh-dragging', 'true');
      drag.frame = requestAnimationFrame(autoScroll);
    }
    drag.ghost.style.transform = `translate(${e.clientX - drag.dx}px, ${e.clientY - drag.dy}px)`;
    dragOver(e.clientX, e.clientY);
  });
  document.addEventListener('pointerup', (e) => { if (drag && e.pointerId === drag.pointer) endDrag(true); });
  document.addEventListener('pointercancel', (e) => { if (drag && e.pointerId === drag.pointer) endDrag(false); });

  window.createSheetModule({ platform }).then((m) => {
    core = m;
    window.hollmere = { send, dirty: () => !!core._sheet_dirty() };
    apply(JSON.parse(call('sheet_start')));
    registerSummaryTool();
    document.documentElement.setAttribute('data-ready', 'true');
  });
})();
