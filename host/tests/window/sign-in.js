// Run by the window at document start for the smoke test (KORVANI_WINDOW_PROBE_SCRIPT), after
// the test prefixed `const SMOKE_USER = {email, password, name};` and
// `const SMOKE_SALE = {itemId, name, barcode} | null;`. It signs in through the real sign-in form
// when the page shows it, waits for the signed-in frame, sells one SMOKE_SALE item at the
// counter when given one, and holds back the page's own report (window.__korvaniProbe) until
// then, adding what it saw.
(() => {
  'use strict';
  // Only the top frame's page is driven; the host injects into it alone.
  let pageReport;
  const signIn = { scriptDone: false };
  Object.defineProperty(window, '__korvaniProbe', {
    configurable: false,
    enumerable: true,
    get() {
      if (pageReport === undefined) return undefined;
      const done = pageReport.done === true && signIn.scriptDone;
      return { ...pageReport, ...signIn, done };
    },
    set(value) {
      pageReport = value;
    },
  });

  const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 100));

  // Waits for `find` to return something; the host's probe time limit bounds the wait.
  async function waitFor(find) {
    for (;;) {
      const found = find();
      if (found) return found;
      await nextFrame();
    }
  }

  // React reads a controlled input's value through the prototype's setter and the input event.
  function type(input, text) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  const signInForm = () => document.querySelector('form[aria-label="Sign in"]');
  const mainNavigation = () => document.querySelector('nav[aria-label="Main"]');
  const alertText = () =>
    [...document.querySelectorAll('[role="alert"]')].map((node) => node.textContent).join(' | ');

  async function run() {
    const first = await waitFor(() => mainNavigation() ?? signInForm());
    signIn.signedInWith = first === mainNavigation() ? 'stored session' : 'form';
    if (signIn.signedInWith === 'form') {
      const form = first;
      type(form.querySelector('input[type="email"]'), SMOKE_USER.email);
      type(form.querySelector('input[type="password"]'), SMOKE_USER.password);
      const submit = await waitFor(() => {
        const button = form.querySelector('button[type="submit"]');
        return button && !button.disabled ? button : null;
      });
      submit.click();
    }
    // The frame is there once the navigation shows and the user's name is in the page.
    const nav = await waitFor(() => {
      const found = mainNavigation();
      if (!found) signIn.lastAlert = alertText();
      return found && document.body.innerText.includes(SMOKE_USER.name) ? found : null;
    });
    signIn.path = window.location.pathname;
    signIn.showsName = document.body.innerText.includes(SMOKE_USER.name);
    signIn.navigationLinks = nav.querySelectorAll('a').length;
    signIn.cloudConfig = window.__KORVANI_CONFIG__ ?? null;
  }

  const saleForm = () => document.querySelector('form.k-sale__cart');
  const scanField = () => document.querySelector('input[placeholder="Scan or enter barcode"]');
  const buttonNamed = (text, root = document) =>
    [...root.querySelectorAll('button')].find((button) => button.textContent.trim() === text);
  const listsItem = (name) =>
    [...document.querySelectorAll('option')].some((option) => option.textContent.includes(name));
  const cartHas = (name) =>
    [...document.querySelectorAll('ul[aria-label="Cart lines"] li')].some((line) =>
      line.textContent.includes(name),
    );

  // Reads the local store the way the front end does, through the host's SQL commands.
  async function localFigures(itemId) {
    const bridge = window.__KORVANI_BRIDGE__;
    const loaded = await bridge.invoke('plugin:sql|load', { db: 'sqlite:korvani-local.db' });
    const db = typeof loaded === 'string' ? loaded : 'sqlite:korvani-local.db';
    const select = (query) => bridge.invoke('plugin:sql|select', { db, query, values: [itemId] });
    const [sales] = await select('SELECT count(*) AS n FROM item_sales WHERE "stockItemId" = ?');
    const [item] = await select('SELECT quantity FROM stock_items WHERE id = ?');
    return { salesRows: sales.n, quantity: item ? item.quantity : null };
  }

  // One full-paid sale of SMOKE_SALE's item: the frame's link to the counter, the barcode typed
  // as a scanner does and ended with Enter, "Complete sale", and the receipt skipped.
  async function sell() {
    const sale = { step: 'open the counter' };
    signIn.sale = sale;
    const link = await waitFor(() => mainNavigation()?.querySelector('a[href="/sales"]'));
    link.click();
    await waitFor(() => saleForm() && scanField());
    sale.path = window.location.pathname;

    // The sign-in's first pull brought the catalogue into the local store.
    sale.step = 'wait for the catalogue';
    await waitFor(() => listsItem(SMOKE_SALE.name));

    sale.step = 'scan the barcode';
    const field = scanField();
    field.focus();
    type(field, SMOKE_SALE.barcode);
    field.dispatchEvent(
      new KeyboardEvent('keydown', {
        key: 'Enter',
        code: 'Enter',
        bubbles: true,
        cancelable: true,
      }),
    );
    await waitFor(() => cartHas(SMOKE_SALE.name));

    sale.step = 'complete the sale';
    const complete = await waitFor(() => {
      const button = buttonNamed('Complete sale (1 item)', saleForm());
      return button && !button.disabled ? button : null;
    });
    complete.click();
    const outcome = await waitFor(
      () => buttonNamed('Skip for now', saleForm()) ?? saleForm().querySelector('[role="alert"]'),
    );
    sale.notice = saleForm().querySelector('[role="status"], [role="alert"]')?.textContent ?? null;
    if (outcome.getAttribute('role') === 'alert') {
      throw new Error(`the sale failed: ${sale.notice}`);
    }

    sale.step = 'skip the receipt';
    outcome.click();
    await waitFor(() => !buttonNamed('Skip for now', saleForm()));
    sale.receiptSkipped = true;

    sale.step = 'read the local store';
    Object.assign(sale, await localFigures(SMOKE_SALE.itemId));
    sale.step = 'done';
  }

  const describe = (error) => String(error && error.stack ? error.stack : error);

  run()
    .catch((error) => {
      signIn.signInError = describe(error);
    })
    .then(() => (signIn.signInError === undefined && SMOKE_SALE ? sell() : undefined))
    .catch((error) => {
      signIn.saleError = describe(error);
    })
    .finally(() => {
      signIn.scriptDone = true;
    });
})();
