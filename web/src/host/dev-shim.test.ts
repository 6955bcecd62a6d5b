// The fetch double stands in for the network edge only; the bridge server itself is
// exercised by the integration tests.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KorvaniBridge } from './bridge';
import { installDevShim } from './dev-shim';

type Reply = { status?: number; body: string };
interface Call {
  path: string;
  body: unknown;
  authorization: string | null;
}

function fakeServer(route: (path: string, body: unknown) => Reply | Promise<Reply>) {
  const calls: Call[] = [];
  const fetchDouble = vi.fn(async (url: string, init: RequestInit) => {
    const path = new URL(url).pathname;
    const body: unknown = JSON.parse(init.body as string);
    calls.push({ path, body, authorization: new Headers(init.headers).get('Authorization') });
    const reply = await route(path, body);
    return new Response(reply.body, { status: reply.status ?? 200 });
  });
  return { calls, fetch: fetchDouble as unknown as typeof fetch };
}

const json = (value: unknown): Reply => ({ body: JSON.stringify(value) });

let uninstall: (() => void) | undefined;
afterEach(() => {
  uninstall?.();
  uninstall = undefined;
});

function install(server: ReturnType<typeof fakeServer>) {
  const target: { __KORVANI_BRIDGE__?: KorvaniBridge | undefined } = {};
  vi.spyOn(console, 'info').mockImplementation(() => {});
  const shim = installDevShim({
    baseUrl: 'http://127.0.0.1:4100/',
    token: 't0ken',
    target,
    fetch: server.fetch,
  });
  uninstall = shim.uninstall;
  return { target, bridge: shim.bridge, uninstall: shim.uninstall };
}

describe('dev shim invoke', () => {
  it('posts the command with the bearer token and resolves with the result', async () => {
    const server = fakeServer(() => json({ ok: true, result: [3, 7] }));
    const { target } = install(server);

    await expect(
      target.__KORVANI_BRIDGE__?.invoke('plugin:sql|execute', { q: 1 }),
    ).resolves.toEqual([3, 7]);
    expect(server.calls).toEqual([
      {
        path: '/invoke',
        body: { cmd: 'plugin:sql|execute', args: { q: 1 } },
        authorization: 'Bearer t0ken',
      },
    ]);
  });

  it.each<[string, () => Reply | Promise<Reply>, Record<string, unknown>]>([
    [
      'a command error with its code and details',
      () =>
        json({
          ok: false,
          error: 'UNIQUE constraint failed: x.id (statement 2 of the batch)',
          code: 'sqlite_error',
          sqliteCode: 'SQLITE_CONSTRAINT_UNIQUE',
          statement: 2,
        }),
      {
        message: 'UNIQUE constraint failed: x.id (statement 2 of the batch)',
        code: 'sqlite_error',
        sqliteCode: 'SQLITE_CONSTRAINT_UNIQUE',
        statement: 2,
      },
    ],
    [
      'a command error of a server that sends no code',
      () => json({ ok: false, error: 'no such table: x' }),
      { message: 'no such table: x', code: 'command_failed' },
    ],
    [
      'a refusal with an error body',
      () => ({ status: 401, body: JSON.stringify({ ok: false, error: 'bad token' }) }),
      { message: 'bad token', code: 'transport_failed' },
    ],
    [
      'an HTTP failure without JSON',
      () => ({ status: 502, body: '<html>' }),
      {
        message: 'The bridge server answered HTTP 502 with a body that is not JSON.',
        code: 'transport_failed',
      },
    ],
    [
      'an answer without ok',
      () => json({ result: 1 }),
      { message: 'The bridge server sent an answer without "ok".', code: 'transport_failed' },
    ],
    [
      'an unreachable server',
      () => Promise.reject(new TypeError('fetch failed')),
      {
        message: 'Could not reach the bridge server at http://127.0.0.1:4100: fetch failed',
        code: 'transport_failed',
      },
    ],
  ])(
    'rejects with an Error carrying the message and code on %s',
    async (_name, reply, expected) => {
      const { bridge } = install(fakeServer(reply));
      const outcome = await bridge.invoke('plugin:app|version').then(
        () => 'resolved',
        (reason: unknown) => reason,
      );
      expect(outcome).toBeInstanceOf(Error);
      expect(outcome).toMatchObject(expected);
    },
  );
});

describe('dev shim channels', () => {
  it('polls a channel passed to a command and delivers its messages in order until the end', async () => {
    const batches = [
      [{ index: 1, message: 'second' }],
      [
        { index: 0, message: 'first' },
        { index: 2, end: true },
      ],
    ];
    const server = fakeServer((path) =>
      path === '/invoke'
        ? json({ ok: true, result: null })
        : json({ messages: batches.shift() ?? [] }),
    );
    const { bridge } = install(server);
    const seen: unknown[] = [];
    const ended = new Promise<void>((resolve) => {
      const channel = bridge.channel(
        (message) => seen.push(message),
        () => resolve(),
      );
      void bridge.invoke('plugin:updater|download', { rid: 4, onEvent: channel });
    });
    await ended;

    expect(seen).toEqual(['first', 'second']);
    const channelId = (server.calls[0]?.body as { args: { onEvent: { __korvaniChannel: number } } })
      .args.onEvent.__korvaniChannel;
    expect(channelId).toBeGreaterThan(0);
    expect(server.calls.slice(1)).toEqual([
      { path: '/channel', body: { id: channelId }, authorization: 'Bearer t0ken' },
      { path: '/channel', body: { id: channelId }, authorization: 'Bearer t0ken' },
    ]);
  });

  it('does not poll a channel that was never sent', async () => {
    const server = fakeServer(() => json({ ok: true, result: null }));
    const { bridge } = install(server);
    bridge.channel(() => {});
    await bridge.invoke('plugin:app|version');
    expect(server.calls.map((call) => call.path)).toEqual(['/invoke']);
  });

  it('aborts only the requests still in flight on uninstall', async () => {
    const signals: AbortSignal[] = [];
    let hold = false;
    const fetchDouble = vi.fn((_url: string, init: RequestInit) => {
      signals.push(init.signal!);
      if (!hold) return Promise.resolve(new Response(JSON.stringify({ ok: true, result: 1 })));
      return new Promise<Response>((_resolve, reject) => {
        init.signal!.addEventListener('abort', () => reject(new Error('aborted')));
      });
    });
    const { bridge, uninstall: stop } = install({
      calls: [],
      fetch: fetchDouble as unknown as typeof fetch,
    });
    await bridge.invoke('plugin:app|version');
    await bridge.invoke('plugin:app|version');
    hold = true;
    const pending = bridge.invoke('plugin:app|version');

    stop();
    await expect(pending).rejects.toThrow(/Could not reach the bridge server/);
    expect(signals.map((signal) => signal.aborted)).toEqual([false, false, true]);
  });

  it('stops polling and removes the bridge object on uninstall', async () => {
    let releasePoll: (() => void) | undefined;
    const server = fakeServer((path) => {
      if (path === '/invoke') return json({ ok: true, result: null });
      return new Promise<Reply>((resolve) => {
        releasePoll = () => resolve(json({ messages: [] }));
      });
    });
    const { bridge, target, uninstall: stop } = install(server);
    const channel = bridge.channel(() => {});
    await bridge.invoke('plugin:updater|download', { onEvent: channel });
    await vi.waitFor(() => expect(releasePoll).toBeDefined());

    stop();
    releasePoll?.();
    await new Promise((resolve) => setTimeout(resolve, 0));

    expect(target.__KORVANI_BRIDGE__).toBeUndefined();
    expect(server.calls.filter((call) => call.path === '/channel')).toHaveLength(1);
  });
});
