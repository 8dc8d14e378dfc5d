// The bridge between the page and the WebAssembly core: the services the core asks of the
// browser, texts crossing into the core's memory and back, events sent and the effects they
// answer with applied. Every decision and every text comes from the core; the page layer owns
// only what needs a DOM.
//
// Loaded first of the page layer's scripts: it makes the namespace the others fill
// (window.sheetPage) and starts the core, whose first effects wait until they are all read.
(function () {
  'use strict';

  const page = window.sheetPage = {};
  const $ = page.$ = (id) => document.getElementById(id);
  page.reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : { matches: false };

  // The device's own settings (light, session mode): they belong to the device, not the character.
  page.pref = function (name, fallback) {
    try { return localStorage.getItem('hollmere_' + name) || fallback; } catch (e) { return fallback; }
  };
  page.setPref = function (name, value) {
    try { localStorage.setItem('hollmere_' + name, value); } catch (e) { /* preferences are best effort */ }
  };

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

  let core = null;
  let idleTimer = 0;
  let toastTimer = 0;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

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

  page.send = send;
  page.sendBytes = sendBytes;
  page.unsaved = () => !!(core && core._sheet_dirty());

  function notice(text) {
    const toast = $('toast');
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { toast.hidden = true; }, 4600);
  }
  page.notice = notice;

  function apply(ops) {
    const { render, dialog, files } = page;
    for (const op of ops) {
      switch (op.op) {
        case 'render': render(op); break;
        case 'print': files.printRecord(op); break;
        case 'portrait': files.setPortrait(op); break;
        case 'title': document.title = op.text; break;
        case 'status': $('saveStatus').textContent = op.text; break;
        case 'notice': notice(op.text); break;
        case 'console': console.error(op.text); break;
        case 'dialog': dialog.show(op); break;
        case 'dialogClose': dialog.close(); break;
        case 'patch': dialog.patch(op); break;
        case 'control': {
          for (const el of document.querySelectorAll('[data-field]'))
            if (el.getAttribute('data-field') === op.field) el.value = op.value;
          break;
        }
        case 'handle': files.handle(op); break;
        case 'saveFile': files.save(op); break;
        case 'download': files.download(op.text, op.name, op.type || 'application/json'); break;
        case 'openFile': files.open(op); break;
        case 'readFile': files.read(op); break;
        case 'next': setTimeout(() => send(op.event), 0); break;
        case 'openPortrait': files.choosePortrait(); break;
        case 'confirm':
          if (window.confirm(op.text)) send(op.then);
          else files.forgetChosenFile();
          break;
        default: break;
      }
    }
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

  // The core loads while the rest of the page layer is read; its first effects draw through all
  // of it, so they wait for the document's scripts to have run.
  const layerRead = new Promise((resolve) => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
    else resolve();
  });
  Promise.all([window.createSheetModule({ platform }), layerRead]).then(([m]) => {
    core = m;
    window.hollmere = { send, dirty: () => !!core._sheet_dirty() };
    apply(JSON.parse(call('sheet_start')));
    registerSummaryTool();
    document.documentElement.setAttribute('data-ready', 'true');
  });
})();
