import { describe, expect, it } from 'vitest';
import { CloudError } from '../../platform/cloud/errors';
import { isNetworkFailure } from './network-failure';

// A failure as the auth client reports it: the service's text, the status, the code.
function authError(message: string, status: number, code?: string) {
  return { name: 'AuthApiError', message, status, ...(code === undefined ? {} : { code }) };
}

describe('isNetworkFailure', () => {
  it.each<[string, unknown, boolean]>([
    ['TypeError: Failed to fetch', authError('Failed to fetch', 0), true],
    ['fetch failed', authError('fetch failed', 0), true],
    ['Load failed', new CloudError('Load failed', { status: 0 }), true],
    ['a gateway without the service', authError('Bad Gateway', 502), true],
    ['a gateway that timed out', authError('Gateway Timeout', 504), true],
    ['an overloaded service', authError('Service Unavailable', 503), true],
    [
      'Invalid login credentials',
      authError('Invalid login credentials', 400, 'invalid_credentials'),
      false,
    ],
    ['Email not confirmed', authError('Email not confirmed', 400, 'email_not_confirmed'), false],
    ['a service fault', authError('Unexpected failure', 500, 'unexpected_failure'), false],
    // Words decide nothing: a refusal that mentions the network is still a refusal.
    ['a refusal naming the network', authError('network policy refused', 403), false],
  ])('%s → %s', (_name, error, expected) => {
    expect(isNetworkFailure(error, true)).toBe(expected);
  });

  it('counts every failure as a network failure while the web view is offline', () => {
    expect(isNetworkFailure(authError('Invalid login credentials', 400), false)).toBe(true);
  });
});
