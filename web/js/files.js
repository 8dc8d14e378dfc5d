// Files and paper: saving through the save picker or a download, choosing a character file (the
// open picker, the file input or a file dropped on the window) and handing its bytes to the
// core, the portrait image, and the record printed on paper. The core decides what each file
// means; the page holds the file handles and the chosen file meanwhile.
(function (page) {
  'use strict';

  const { $, send, sendBytes, notice } = page;
  const fileInput = $('fileInput');
  const portraitInput = $('portraitInput');
  const picker = { save: typeof window.showSaveFilePicker === 'function', open: typeof window.showOpenFilePicker === 'function' };
  const fileTypes = [{ description: 'Character JSON', accept: { 'application/json': ['.json'] } }];

  let handle = null;          // file handle the next save writes to
  let pendingHandle = null;   // handle of the file being loaded through the open picker
  let pendingFile = null;     // file being loaded (picker, input or drop)
  let pendingPortrait = null;
  let loading = 0;            // the file read in progress; a newer read stops an older one
  let portrait = { id: 0, url: '' };  // the image made from the record's portrait, by its number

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

  async function save(op) {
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

  async function open(op) {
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

  function read(op) {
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

  function handleOp(op) {
    if (op.do === 'forget') handle = null;
    else if (op.do === 'adoptPending') { handle = pendingHandle; pendingHandle = null; }
    else if (op.do === 'discardPending') { pendingHandle = null; pendingFile = null; }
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

  function showPortrait(root) {
    for (const img of root.querySelectorAll('img[data-portrait]'))
      if (img.getAttribute('data-portrait') === portrait.id && img.getAttribute('src') !== portrait.url) img.src = portrait.url;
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

  page.files = {
    save, open, read, download, setPortrait, showPortrait, printRecord,
    handle: handleOp,
    choosePortrait() { portraitInput.value = ''; portraitInput.click(); },
    forgetChosenFile() { pendingFile = null; },
    // The page's own file inputs, which the core never hears of as controls.
    isFileInput: (el) => el === fileInput || el === portraitInput,
  };

  fileInput.addEventListener('change', () => {
    const file = fileInput.files && fileInput.files[0];
    if (!file) return;
    pendingFile = file;
    pendingHandle = null;
    send({ type: 'fileChosen', payload: { source: 'input', name: file.name, size: file.size } });
  });
  portraitInput.addEventListener('change', () => {
    const file = portraitInput.files && portraitInput.files[0];
    if (!file) return;
    pendingPortrait = file;
    send({ type: 'portraitChosen', payload: { type: file.type, size: file.size } });
  });

  // A file dropped on the window.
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
})(window.sheetPage);
