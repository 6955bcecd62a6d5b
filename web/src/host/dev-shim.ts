// Development-only stand-in for the desktop window's bridge object: forwards every
// command to `korvani-desktop --serve-bridge` over HTTP, so desktop mode runs in an
// ordinary browser or in Node. Release bundles never load this module.

import {
  BridgeError,
  bridgeErrorDetails,
  type BridgeErrorDetails,
  type KorvaniBridge,
  type KorvaniChannel,
} from './bridge';
import { errorMessage } from '../lib/errors';
import { ChannelInbox, isChannelPayload } from './channel-inbox';

/** Present in this module's output only; the release bundle check looks for it. */
export const DEV_SHIM_MARKER = 'korvani-dev-shim/1';

const MAX_POLL_FAILURES = 5;

export interface DevShimOptions {
  /** Address of the bridge server, e.g. "http://127.0.0.1:18080". */
  baseUrl: string;
  token: string;
  /** Where the bridge object goes; the global scope unless given. */
  target?: { __KORVANI_BRIDGE__?: KorvaniBridge | undefined };
  fetch?: typeof fetch;
  /** Leave out the start-up line (tests start many shims). */
  quiet?: boolean;
}

export interface InstalledDevShim {
  readonly bridge: KorvaniBridge;
  /** Stops open channel polls and removes the bridge object again. */
  readonly uninstall: () => void;
}

interface OpenChannel {
  readonly inbox: ChannelInbox;
  polling: boolean;
}

export function installDevShim(options: DevShimOptions): InstalledDevShim {
  const target = options.target ?? globalThis;
  const doFetch = options.fetch ?? globalThis.fetch.bind(globalThis);
  const baseUrl = options.baseUrl.replace(/\/+$/, '');
  const aborter = new AbortController();
  const channels = new Map<number, OpenChannel>();
  const sentChannels = new Set<number>();
  let nextChannelId = 1;

  // Each request gets its own signal, tied to the shim's for as long as the request runs:
  // listeners added to one long-lived signal per request would pile up over thousands of calls.
  async function post(path: string, body: unknown): Promise<unknown> {
    const request = new AbortController();
    const abort = () => request.abort();
    aborter.signal.addEventListener('abort', abort, { once: true });
    try {
      return await postWith(path, body, request.signal);
    } finally {
      aborter.signal.removeEventListener('abort', abort);
    }
  }

  // The bridge rejects with the server's message and code, like the window does.
  async function postWith(path: string, body: unknown, signal: AbortSignal): Promise<unknown> {
    let response: Response;
    try {
      response = await doFetch(`${baseUrl}${path}`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: `Bearer ${options.token}`,
        },
        body: JSON.stringify(body),
        signal,
      });
    } catch (cause) {
      rejectWith(`Could not reach the bridge server at ${baseUrl}: ${errorMessage(cause)}`, {
        code: 'transport_failed',
      });
    }
    const text = await response.text();
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      rejectWith(
        `The bridge server answered HTTP ${response.status} with a body that is not JSON.`,
        { code: 'transport_failed' },
      );
    }
    if (!response.ok && !hasErrorField(parsed)) {
      rejectWith(`The bridge server answered HTTP ${response.status}.`, {
        code: 'transport_failed',
      });
    }
    // A refusal of the request itself (bad token, body too large) has no code of its own.
    if (!response.ok && hasErrorField(parsed) && typeof parsed.code !== 'string') {
      rejectWith(parsed.error, { code: 'transport_failed' });
    }
    return parsed;
  }

  async function pollChannel(id: number, open: OpenChannel): Promise<void> {
    let failures = 0;
    while (!open.inbox.isEnded && !aborter.signal.aborted) {
      try {
        const answer = await post('/channel', { id });
        failures = 0;
        deliverBatch(id, open.inbox, answer);
      } catch (reason) {
        if (aborter.signal.aborted) break;
        failures += 1;
        console.warn(`[dev-shim] channel ${id} poll failed:`, errorMessage(reason));
        if (failures >= MAX_POLL_FAILURES) {
          console.error(`[dev-shim] channel ${id} abandoned after ${failures} failed polls`);
          break;
        }
        await pause(200 * failures, aborter.signal);
      }
    }
    channels.delete(id);
  }

  function startSentChannels(): void {
    for (const id of sentChannels) {
      const open = channels.get(id);
      if (open && !open.polling) {
        open.polling = true;
        void pollChannel(id, open);
      }
    }
    sentChannels.clear();
  }

  const bridge: KorvaniBridge = {
    async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
      // Serialising the arguments calls toJSON on every channel among them, which
      // marks it as sent; its poll starts together with the command.
      const request = post('/invoke', { cmd, args });
      startSentChannels();
      const answer = await request;
      if (isRecord(answer) && answer.ok === true) return answer.result;
      if (hasErrorField(answer)) rejectWith(answer.error, bridgeErrorDetails(answer));
      rejectWith('The bridge server sent an answer without "ok".', { code: 'transport_failed' });
    },

    channel(onMessage: (message: unknown) => void, onEnd?: () => void): KorvaniChannel {
      const id = nextChannelId++;
      channels.set(id, { inbox: new ChannelInbox(onMessage, onEnd), polling: false });
      return {
        id,
        toJSON() {
          sentChannels.add(id);
          return { __korvaniChannel: id };
        },
      };
    },
  };
  Object.defineProperty(bridge, 'kind', { value: DEV_SHIM_MARKER });

  target.__KORVANI_BRIDGE__ = bridge;
  if (!options.quiet) {
    console.info(`[dev-shim] ${DEV_SHIM_MARKER} forwards bridge commands to ${baseUrl}`);
  }

  return {
    bridge,
    uninstall: () => {
      aborter.abort();
      channels.clear();
      if (target.__KORVANI_BRIDGE__ === bridge) delete target.__KORVANI_BRIDGE__;
    },
  };
}

function deliverBatch(id: number, inbox: ChannelInbox, answer: unknown): void {
  const messages = isRecord(answer) && Array.isArray(answer.messages) ? answer.messages : [];
  for (const payload of messages) {
    if (!isChannelPayload(payload)) {
      console.warn(`[dev-shim] channel ${id} ignored a malformed payload:`, payload);
      continue;
    }
    if (inbox.receive(payload)) return;
  }
}

// The window's bridge rejects with an Error carrying the host's message, code and details;
// the shim keeps that contract so callers behave the same in both.
function rejectWith(text: string, details: BridgeErrorDetails): never {
  throw new BridgeError(text, details);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function hasErrorField(
  value: unknown,
): value is { ok: false; error: string } & Record<string, unknown> {
  return isRecord(value) && value.ok === false && typeof value.error === 'string';
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const onAbort = () => {
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}
