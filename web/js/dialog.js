// The one dialog: the core fills it, opens it, draws parts of it anew and closes it. The page
// keeps Tab inside it, hands the focus back to what opened it, and tells a press and release on
// the backdrop from a drag that only ends there.
(function (page) {
  'use strict';

  const { $ } = page;
  const dialog = $('dialog');
  let opener = null;          // the control that opened the dialog
  let openerKey = '';
  let backdropPress = false;

  // A control's identity across redraws: its action and parameters.
  function keyOf(el) {
    if (!el.getAttribute) return '';
    const parts = [];
    for (const name of ['data-action', 'data-key', 'data-id', 'data-i', 'data-tab', 'data-dir', 'data-delta'])
      if (el.hasAttribute(name)) parts.push(name + '=' + el.getAttribute(name));
    return parts.length && el.hasAttribute('data-action') ? parts.join('&') : '';
  }

  function outsideBox(e) {
    const r = dialog.getBoundingClientRect();
    return e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
  }

  page.dialog = {
    element: dialog,

    show(op) {
      $('dialogTitle').textContent = op.title;
      $('dialogBody').innerHTML = op.body;
      if (!dialog.open) {
        opener = document.activeElement && document.activeElement !== document.body ? document.activeElement : null;
        openerKey = opener ? keyOf(opener) : '';
        dialog.showModal();
      }
      $('dialogBody').scrollTop = 0;
      dialog.scrollTop = 0;
    },

    close() { if (dialog.open) dialog.close(); },

    // One part of the open dialog drawn anew; the rest of it, and the focus, stay as they are.
    patch(op) {
      const el = document.getElementById(op.id);
      if (el && dialog.contains(el)) {
        el.innerHTML = op.html;
        if (op.top) el.scrollTop = 0;
      }
    },

    notePress(e) { backdropPress = e.target === dialog && outsideBox(e); },

    // The backdrop closes the dialog only when both press and release happen outside its box.
    backdropClick(e) { return e.target === dialog && backdropPress && outsideBox(e); },
  };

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
})(window.sheetPage);
