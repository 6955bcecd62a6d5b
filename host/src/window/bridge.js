// Puts window.__KORVANI_BRIDGE__ into the page before any page script runs. The host injects
// this file at document start into every frame; docs/bridge.md describes the protocol.
(() => {
  'use strict';
  const NAME = '__KORVANI_BRIDGE__';
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;

  const install = (bridge) =>
    Object.defineProperty(window, NAME, {
      value: bridge,
      enumerable: false,
      writable: false,
      configurable: false,
    });

  // The host answers into the top frame only, so frames of our own pages share its bridge
  // and frames inside a foreign page get none.
  if (window.top !== window) {
    let topBridge = null;
    try {
      topBridge = window.top[NAME] ?? null;
    } catch {
      return;
    }
    if (topBridge) install(topBridge);
    return;
  }

  // Captured before page scripts run, so later changes to these globals cannot reroute calls.
  const handler = window.webkit?.messageHandlers?.korvaniBridge ?? null;
  const post = handler ? handler.postMessage.bind(handler) : null;
  const stringify = JSON.stringify;

  const pending = new Map(); // call id -> { resolve, reject }
  const channels = new Map(); // channel id -> { onMessage, onEnd, next, early }
  let lastCallId = 0;
  let lastChannelId = 0;

  // A throwing page callback must not stop delivery to the others, but still shows up.
  const report = (error) => {
    if (typeof reportError === 'function') reportError(error);
    else
      setTimeout(() => {
        throw error;
      });
  };

  const describe = (error) =>
    error && typeof error.message === 'string' ? error.message : String(error);

  // A refusal is an Error with the host's message and its machine code (and any further
  // fields the host gave, such as sqliteCode or statement), so callers decide by the code.
  const failure = (answer) => {
    const fields =
      answer !== null && typeof answer === 'object' ? answer : { message: String(answer) };
    const error = new Error(
      typeof fields.message === 'string' ? fields.message : String(fields.message),
    );
    for (const [name, value] of Object.entries(fields)) {
      if (name !== 'message' && name !== 'stack') error[name] = value;
    }
    if (typeof error.code !== 'string') error.code = 'command_failed';
    return error;
  };

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      if (!post) {
        reject(
          failure({ message: 'the host bridge is not available', code: 'bridge_unavailable' }),
        );
        return;
      }
      const id = ++lastCallId;
      let text;
      try {
        // "id" goes first: the host reads it even from a request it cannot parse, to answer it.
        text = stringify({ id, cmd, args });
      } catch (error) {
        reject(
          failure({
            message: `the arguments of ${cmd} cannot be sent: ${describe(error)}`,
            code: 'invalid_request',
          }),
        );
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(
          failure({ message: `${cmd} could not be sent: ${describe(error)}`, code: 'not_sent' }),
        );
      }
    });
  }

  function channel(onMessage, onEnd) {
    if (typeof onMessage !== 'function') throw new TypeError('a channel needs a message callback');
    const id = ++lastChannelId;
    channels.set(id, {
      onMessage,
      onEnd: typeof onEnd === 'function' ? onEnd : null,
      next: 0,
      early: new Map(),
    });
    return Object.freeze({ id, toJSON: () => ({ __korvaniChannel: id }) });
  }

  function answer(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(failure(value));
  }

  // Payloads may arrive out of order; each channel buffers them until the next index is here.
  function deliver(channelId, payload) {
    const ch = channels.get(channelId);
    if (!ch || !payload || !Number.isInteger(payload.index) || payload.index < ch.next) return;
    ch.early.set(payload.index, payload);
    while (ch.early.has(ch.next)) {
      const item = ch.early.get(ch.next);
      ch.early.delete(ch.next);
      ch.next += 1;
      if (item.end === true) {
        channels.delete(channelId);
        if (ch.onEnd) {
          try {
            ch.onEnd();
          } catch (error) {
            report(error);
          }
        }
        return;
      }
      try {
        ch.onMessage(item.message);
      } catch (error) {
        report(error);
      }
    }
  }

  install(Object.freeze({ invoke, channel, __answer: answer, __deliver: deliver }));
})();
