import { afterEach, describe, expect, it } from 'vitest';
import { cacheSessionToken, cachedAccessToken, clearCachedAccessToken } from './access-token';

const NOW_MS = Date.parse('2024-05-01T08:00:00.000Z');
const NOW_S = NOW_MS / 1000;

afterEach(() => {
  clearCachedAccessToken();
});

describe('cachedAccessToken', () => {
  it.each([
    ['a token that expires later', { access_token: 'tok', expires_at: NOW_S + 60 }, 'tok'],
    ['a token that expires now', { access_token: 'tok', expires_at: NOW_S }, null],
    ['an expired token', { access_token: 'tok', expires_at: NOW_S - 1 }, null],
    ['a token without expiry', { access_token: 'tok' }, null],
    ['an empty token', { access_token: '', expires_at: NOW_S + 60 }, null],
    ['no session', null, null],
  ])('after %s is %j', (_name, session, expected) => {
    cacheSessionToken({ access_token: 'older', expires_at: NOW_S + 3600 });
    cacheSessionToken(session);
    expect(cachedAccessToken(NOW_MS)).toBe(expected);
  });
});
