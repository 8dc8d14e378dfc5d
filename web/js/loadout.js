// The Loadout page's inventory list keeps its scroll position when a render builds the page anew.
(function () {
  'use strict';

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
