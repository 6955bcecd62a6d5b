// Exercises the bridge, the link-opening script and the web view's facilities, and reports
// what it saw in window.__korvaniProbe for the smoke test to judge.
const bridge = window.__KORVANI_BRIDGE__;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    // Spread first: an Error's message is not an own enumerable field, its code is.
    return {
      ...error,
      ok: false,
      error: error instanceof Error ? error.message : error,
      type: error instanceof Error ? 'Error' : typeof error,
    };
  }
}

function collect(count) {
  const messages = [];
  let ends = 0;
  let resolveEnd;
  const ended = new Promise((resolve) => (resolveEnd = resolve));
  const channel = bridge.channel(
    (message) => messages.push(message),
    () => {
      ends += 1;
      resolveEnd();
    },
  );
  return { channel, messages, ended, ends: () => ends, count };
}

async function streamCheck() {
  const sink = collect();
  const answer = await settle(
    bridge.invoke('plugin:korvani-test|stream', { count: 40, onEvent: sink.channel }),
  );
  await sink.ended;
  return { answer, numbers: sink.messages.map((m) => m.n), ends: sink.ends() };
}

// Payloads handed to the page out of order come out in index order, and nothing after the end.
function reorderCheck() {
  const sink = collect();
  const id = sink.channel.id;
  bridge.__deliver(id, { index: 2, message: 'c' });
  bridge.__deliver(id, { index: 0, message: 'a' });
  bridge.__deliver(id, { index: 3, end: true });
  bridge.__deliver(id, { index: 1, message: 'b' });
  bridge.__deliver(id, { index: 4, message: 'late' });
  return { messages: sink.messages, ends: sink.ends() };
}

function nested(depth) {
  let value = 0;
  for (let i = 0; i < depth; i += 1) value = [value];
  return value;
}

function clickCases() {
  // The page's own handler for one link: such a click is not the script's to take.
  document.getElementById('blank-handled').addEventListener('click', (e) => e.preventDefault());
  const cases = [
    ['blank-https', {}],
    ['blank-mailto', {}],
    ['plain-https', {}],
    ['plain-https', { ctrlKey: true }],
    ['plain-tel', { shiftKey: true }],
    ['blank-https', { metaKey: true }],
    ['blank-https', { altKey: true }],
    ['blank-https', { button: 1 }],
    ['blank-ftp', {}],
    ['blank-own', {}],
    ['blank-nested', {}, 'span'],
    ['blank-handled', {}],
  ];
  return cases.map(([id, init, inner]) => {
    const link = document.getElementById(id);
    const target = inner ? link.querySelector(inner) : link;
    const event = new MouseEvent('click', {
      bubbles: true,
      cancelable: true,
      composed: true,
      ...init,
    });
    target.dispatchEvent(event);
    return { id, init, prevented: event.defaultPrevented };
  });
}

async function digestHex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function localStorageCheck() {
  const key = 'korvani-window-smoke';
  const before = localStorage.getItem(key);
  if (before === null) localStorage.setItem(key, `stored-${Date.now()}-${Math.random()}`);
  return { before, stored: localStorage.getItem(key) };
}

const frameReport = new Promise((resolve) =>
  window.addEventListener('message', (event) => {
    if (event.data && event.data.frameReport) resolve(event.data.frameReport);
  }),
);

async function main() {
  const settings = await bridge.invoke('plugin:korvani-test|settings');
  if (settings.exitCode !== null) {
    // Ends the program from the page, as the updater does before a restart.
    await bridge.invoke('plugin:process|exit', { code: settings.exitCode });
    return;
  }
  const probe = {
    bridgeBeforeScripts: window.__bridgeBeforeScripts === true,
    mode: bridge ? 'desktop' : 'web',
    secureContext: window.isSecureContext,
    subtle: !!(window.crypto && crypto.subtle),
  };
  try {
    probe.localStorage = localStorageCheck();
    probe.clicks = clickCases();
    probe.version = await settle(bridge.invoke('plugin:app|version'));
    probe.refused = await settle(bridge.invoke('plugin:window|set_title', { title: 'changed' }));
    probe.tooDeep = await settle(bridge.invoke('plugin:korvani-test|echo', { value: nested(80) }));
    const text = 'Grüße \u2028 \u2029 "quoted" </script> \\ 🧾';
    probe.echo = await settle(
      bridge.invoke('plugin:korvani-test|echo', { value: { text, list: [1, 2.5, null, true] } }),
    );
    probe.echoSent = { text, list: [1, 2.5, null, true] };
    probe.stream = await streamCheck();
    probe.reorder = reorderCheck();
    probe.digest = await digestHex('korvani');
    probe.fetched = await settle(fetch('data.json').then((r) => r.json()));
    probe.frame = await frameReport;
    if (settings.cloudUrl) {
      const request = fetch(`${settings.cloudUrl}/rest/v1/items`, {
        headers: { apikey: 'test-key' },
      });
      probe.cloud = await settle(request.then((r) => r.json()));
    }
    probe.title = document.title;
    probe.location = window.location.href;
  } catch (error) {
    probe.failure = String(error && error.stack ? error.stack : error);
  }
  probe.done = true;
  window.__korvaniProbe = probe;
}

main();
