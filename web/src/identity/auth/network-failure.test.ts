import { describe, expect, it } from 'vitest';
import { isNetworkFailure } from './network-failure';

describe('isNetworkFailure', () => {
  it.each([
    ['TypeError: Failed to fetch', true],
    ['fetch failed', true],
    ['Load failed', true],
    ['NetworkError when attempting to fetch resource.', true],
    ['net::ERR_INTERNET_DISCONNECTED', true],
    ['net::ERR_CONNECTION_REFUSED', true],
    ['getaddrinfo ENOTFOUND cloud.example', true],
    ['Request timeout', true],
    ['Invalid login credentials', false],
    ['Email not confirmed', false],
  ])('%j → %s', (message, expected) => {
    expect(isNetworkFailure(new Error(message), true)).toBe(expected);
  });

  it('looks into the cause, where Node puts the socket error', () => {
    const error = new Error('request failed', { cause: new Error('connect ECONNREFUSED') });
    expect(isNetworkFailure(error, true)).toBe(true);
  });

  it('counts every failure as a network failure while the web view is offline', () => {
    expect(isNetworkFailure(new Error('Invalid login credentials'), false)).toBe(true);
  });
});
