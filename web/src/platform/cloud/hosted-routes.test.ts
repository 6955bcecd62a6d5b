// The hosted web app is stood in for by a real HTTP server on loopback, so requests and
// answers go through the platform's fetch exactly as in the browser.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  HOSTED_ROUTES,
  SESSION_EXPIRED_MESSAGE,
  callHostedRoute,
  requestHostedJson,
} from './hosted-routes';
import { HostedRouteError, readHostedAnswer } from './response-reader';

interface Reply {
  status: number;
  contentType?: string;
  body: string;
}

interface Seen {
  method: string;
  url: string;
  authorization: string | undefined;
  contentType: string | undefined;
  body: string;
}

let server: Server;
let baseUrl: string;
let reply: Reply = { status: 200, contentType: 'application/json', body: '{"ok":true}' };
const seen: Seen[] = [];

function answer(request: IncomingMessage, response: ServerResponse): void {
  const chunks: Buffer[] = [];
  request.on('data', (chunk: Buffer) => chunks.push(chunk));
  request.on('end', () => {
    seen.push({
      method: request.method ?? '',
      url: request.url ?? '',
      authorization: request.headers.authorization,
      contentType: request.headers['content-type'],
      body: Buffer.concat(chunks).toString(),
    });
    const headers = reply.contentType === undefined ? {} : { 'Content-Type': reply.contentType };
    response.writeHead(reply.status, headers).end(reply.body);
  });
}

beforeAll(async () => {
  server = createServer(answer);
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  await new Promise((closed) => server.close(closed));
});

beforeEach(() => {
  seen.length = 0;
  vi.stubEnv('VITE_KORVANI_WEB_APP_URL', `${baseUrl}/`);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
});

const FALLBACK = 'Could not reach the store service.';

async function readReply(given: Reply): Promise<unknown> {
  reply = given;
  return readHostedAnswer(await fetch(`${baseUrl}/api/probe`), FALLBACK);
}

const json = (status: number, value: unknown, contentType = 'application/json'): Reply => ({
  status,
  contentType,
  body: JSON.stringify(value),
});

describe('readHostedAnswer', () => {
  it.each([
    ['an ok answer', json(200, { ok: true, userId: 'u1' }), { ok: true, userId: 'u1' }],
    ['an answer without ok', json(200, { stores: 3 }), { stores: 3 }],
    [
      'JSON with a charset, in capitals',
      json(201, { ok: true }, 'Application/JSON; charset=utf-8'),
      { ok: true },
    ],
  ])('returns the JSON of %s', async (_name, given, expected) => {
    await expect(readReply(given)).resolves.toEqual(expected);
  });

  it.each([
    ['an HTML page', { status: 200, contentType: 'text/html', body: '<h1>Hi</h1>' }, FALLBACK, 200],
    [
      'a proxy error page',
      { status: 502, contentType: 'text/html', body: 'Bad gateway' },
      FALLBACK,
      502,
    ],
    ['an answer without content type', { status: 200, body: '{"ok":true}' }, FALLBACK, 200],
    [
      'JSON that does not parse',
      { status: 200, contentType: 'application/json', body: '{"ok":' },
      FALLBACK,
      200,
    ],
    [
      'ok false with an error',
      json(200, { ok: false, error: 'Email already registered' }),
      'Email already registered',
      200,
    ],
    [
      'a failure status with an error',
      json(403, { ok: false, error: 'Only store admins may do this.' }),
      'Only store admins may do this.',
      403,
    ],
    [
      'a failure status without ok',
      json(500, { error: 'Database unavailable' }),
      'Database unavailable',
      500,
    ],
    ['ok false without an error', json(200, { ok: false }), FALLBACK, 200],
    ['a failure status with a blank error', json(400, { error: '  ' }), FALLBACK, 400],
    ['a failure status with a message only', json(401, { message: 'JWT expired' }), FALLBACK, 401],
  ])('fails on %s', async (_name, given, message, status) => {
    const outcome = readReply(given);
    await expect(outcome).rejects.toBeInstanceOf(HostedRouteError);
    await expect(outcome).rejects.toMatchObject({ message, status });
  });
});

describe('the kind of a refused route call', () => {
  it.each([
    [
      'a session that ended',
      json(401, { ok: false, error: 'Not signed in.', code: 'session_expired' }),
      'session-expired',
    ],
    [
      'a role that may not',
      json(403, { ok: false, error: 'Only owners.', code: 'forbidden' }),
      'forbidden',
    ],
    [
      'an account that exists',
      json(409, { ok: false, error: 'Taken.', code: 'conflict' }),
      'conflict',
    ],
    [
      'a bad request',
      json(400, { ok: false, error: 'email must be text.', code: 'invalid_request' }),
      'refused',
    ],
    ['a proxy page', { status: 502, contentType: 'text/html', body: 'Bad gateway' }, 'network'],
  ])('is decided from the code and status of %s', async (_name, given, kind) => {
    const failure = await readReply(given).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(HostedRouteError);
    expect(failure).toMatchObject({ kind });
  });

  it('keeps the code the route gave', async () => {
    const refused = json(409, { ok: false, error: 'Taken.', code: 'conflict' });
    await expect(readReply(refused)).rejects.toMatchObject({ code: 'conflict', status: 409 });
  });
});

describe('callHostedRoute', () => {
  it('posts JSON with the bearer token to the hosted web app', async () => {
    reply = json(200, { ok: true, uid: 'u-9' });
    const body = { email: 'cashier@shop.example', role: 'cashier', branchId: null };
    const result = await requestHostedJson(
      HOSTED_ROUTES.createUser,
      { body, accessToken: 'token-1' },
      FALLBACK,
    );
    expect(result).toEqual({ ok: true, uid: 'u-9' });
    expect(seen).toEqual([
      {
        method: 'POST',
        url: '/api/admin/create-user',
        authorization: 'Bearer token-1',
        contentType: 'application/json',
        body: JSON.stringify(body),
      },
    ]);
  });

  it.each([
    [
      'PATCH with a body',
      HOSTED_ROUTES.updateUser,
      { method: 'PATCH' as const, body: { uid: 'u1' } },
      'PATCH',
      '/api/admin/update-user',
    ],
    [
      'GET with an encoded query',
      HOSTED_ROUTES.storeBranches,
      { query: { businessId: 'b 1&x=2' } },
      'GET',
      '/api/admin/store-branches?businessId=b+1%26x%3D2',
    ],
  ])('sends %s', async (_name, path, request, method, url) => {
    await callHostedRoute(path, { ...request, accessToken: 'token-2' });
    expect(seen).toMatchObject([{ method, url, authorization: 'Bearer token-2' }]);
  });

  it('sends no token to the set-up route', async () => {
    await callHostedRoute(HOSTED_ROUTES.setup, {
      body: { email: 'admin@korvani.example' },
      accessToken: 'token-3',
    });
    expect(seen).toMatchObject([{ url: '/api/setup', authorization: undefined }]);
  });

  it.each([HOSTED_ROUTES.registerPending, HOSTED_ROUTES.linkPendingUser])(
    'lets %s go without a sign-in, sending a token only when given one',
    async (path) => {
      await callHostedRoute(path, { body: { email: 'owner@korvani.example' } });
      await callHostedRoute(path, { body: {}, accessToken: 't3' });
      expect(seen).toMatchObject([
        { url: path, authorization: undefined },
        { url: path, authorization: 'Bearer t3' },
      ]);
    },
  );

  it.each([
    ['a path without a leading slash', 'api/setup', 'starts with a single "/"'],
    ['a path that names another host', '//elsewhere.example/api/setup', 'starts with a single "/"'],
  ])('refuses %s before sending anything', async (_name, path, message) => {
    await expect(callHostedRoute(path, { accessToken: 't' })).rejects.toThrow(message);
    expect(seen).toEqual([]);
  });

  it('asks a signed-out user to sign in again, without sending anything', async () => {
    // Node 20 has no WebSocket, which the cloud client wants to exist; this test opens none.
    if (typeof WebSocket === 'undefined') vi.stubGlobal('WebSocket', class {});
    vi.stubEnv('VITE_KORVANI_CLOUD_URL', 'http://127.0.0.1:9');
    vi.stubEnv('VITE_KORVANI_CLOUD_KEY', 'sb_publishable_0123456789abcdefghijklmnopqrstu');
    await expect(callHostedRoute(HOSTED_ROUTES.saasStats)).rejects.toThrow(SESSION_EXPIRED_MESSAGE);
    expect(seen).toEqual([]);
  });
});
