// Run by the window at document start for the smoke test (KORVANI_WINDOW_PROBE_SCRIPT), after
// the test prefixed `const SMOKE_USER = {email, password, name};`. It signs in through the real sign-in
// form when the page shows it, waits for the signed-in frame, and holds back the page's own
// report (window.__korvaniProbe) until then, adding what it saw.
(() => {
  'use strict';
  // Only the top frame's page is driven; the host injects into it alone.
  let pageReport;
  const signIn = { signInDone: false };
  Object.defineProperty(window, '__korvaniProbe', {
    configurable: false,
    enumerable: true,
    get() {
      if (pageReport === undefined) return undefined;
      const done = pageReport.done === true && signIn.signInDone;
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

  run()
    .catch((error) => {
      signIn.signInError = String(error && error.stack ? error.stack : error);
    })
    .finally(() => {
      signIn.signInDone = true;
    });
})();
