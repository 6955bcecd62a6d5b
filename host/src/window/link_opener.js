// Sends link clicks that would open a new window (target "_blank", or Ctrl or Shift held) for
// web, mail and telephone addresses to the system's default handler instead of the web view.
(() => {
  'use strict';
  const OUTSIDE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  const XLINK = 'http://www.w3.org/1999/xlink';

  const hrefOf = (node) => node.getAttribute('href') ?? node.getAttributeNS(XLINK, 'href');

  // The nearest link around the click, also through shadow roots.
  const linkOf = (event) => {
    for (const node of event.composedPath()) {
      if (
        node &&
        node.nodeType === 1 &&
        (node.localName === 'a' || node.localName === 'area') &&
        hrefOf(node) !== null
      ) {
        return node;
      }
    }
    return null;
  };

  // A link without its own target takes the one of the document's <base>.
  const targetOf = (link) => {
    const own = link.getAttribute('target');
    const target =
      own ?? link.ownerDocument.querySelector('base[target]')?.getAttribute('target') ?? '';
    return target.trim().toLowerCase();
  };

  const addressOf = (link) => {
    try {
      return new URL(hrefOf(link), link.baseURI);
    } catch {
      return null;
    }
  };

  // Listening on the window in the bubble phase lets the page's own handlers decide first.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    if (targetOf(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const url = addressOf(link);
    if (!url || !OUTSIDE.has(url.protocol)) return;
    const bridge = window.__KORVANI_BRIDGE__;
    if (!bridge) return;
    event.preventDefault();
    bridge
      .invoke('plugin:opener|open_url', { url: url.href })
      .catch((message) => console.error(`Could not open ${url.href}: ${message}`));
  });
})();
