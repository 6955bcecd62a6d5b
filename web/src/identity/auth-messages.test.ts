import { describe, expect, it } from 'vitest';
import { CloudError } from '../platform/cloud/errors';
import { TimeoutError } from '../lib/errors';
import { OfflineLoginError } from './offline-session';
import {
  authMessage,
  INVALID_CREDENTIALS_TEXT,
  isRateLimited,
  LINK_EXPIRED_TEXT,
  NETWORK_TEXT,
  RATE_LIMITED_TEXT,
  SAME_PASSWORD_TEXT,
  signInMessage,
  WEAK_PASSWORD_TEXT,
} from './auth-messages';

const FALLBACK = 'Unable to sign in.';

// A failure as the auth client reports it: the service's text, the answer's status and the
// service's error code (a lost connection has status 0 and no code).
function authError(message: string, status: number, code?: string) {
  return { name: 'AuthApiError', message, status, ...(code === undefined ? {} : { code }) };
}

describe('authMessage', () => {
  it.each<[string, unknown, string]>([
    [
      'Email rate limit exceeded',
      authError('Email rate limit exceeded', 429, 'over_email_send_rate_limit'),
      RATE_LIMITED_TEXT,
    ],
    ['Too Many Requests', authError('Too Many Requests', 429), RATE_LIMITED_TEXT],
    [
      'over_request_rate_limit',
      authError('Request rate limit reached', 429, 'over_request_rate_limit'),
      RATE_LIMITED_TEXT,
    ],
    [
      'a hosted route holding mail back',
      new CloudError('Please wait.', { status: 429 }),
      RATE_LIMITED_TEXT,
    ],
    ['TypeError: Failed to fetch', authError('Failed to fetch', 0), NETWORK_TEXT],
    ['fetch failed', authError('fetch failed', 0), NETWORK_TEXT],
    ['a gateway without the service', authError('Bad Gateway', 502), NETWORK_TEXT],
    [
      'a hosted route that could not be reached',
      new CloudError('Load failed', { status: 0 }),
      NETWORK_TEXT,
    ],
    [
      'Invalid login credentials',
      authError('Invalid login credentials', 400, 'invalid_credentials'),
      INVALID_CREDENTIALS_TEXT,
    ],
    [
      'Email link is invalid or has expired',
      authError('Email link is invalid or has expired', 403, 'otp_expired'),
      LINK_EXPIRED_TEXT,
    ],
    [
      'a code without its flow',
      authError('invalid flow state, no valid flow state found', 404, 'flow_state_not_found'),
      LINK_EXPIRED_TEXT,
    ],
    [
      'same password',
      authError('New password should be different from the old password.', 422, 'same_password'),
      SAME_PASSWORD_TEXT,
    ],
    [
      'weak password',
      authError('Password should be at least 8 characters.', 422, 'weak_password'),
      WEAK_PASSWORD_TEXT,
    ],
    [
      'a text of the service',
      authError('  The setup key is not correct.  ', 403),
      'The setup key is not correct.',
    ],
    [
      'Email not confirmed',
      authError('Email not confirmed', 400, 'email_not_confirmed'),
      'Email not confirmed',
    ],
    [
      'a time limit with its own words',
      new TimeoutError('Registration timed out.'),
      'Registration timed out.',
    ],
    // The words decide nothing: an unconfirmed address that mentions "expired" stays itself.
    [
      'words without a code',
      new Error('Your trial expired while offline'),
      'Your trial expired while offline',
    ],
  ])('maps %s', (_name, error, expected) => {
    expect(authMessage(error, FALLBACK)).toBe(expected);
  });

  it.each([
    ['an Error without a message', new Error('')],
    ['a blank message', new Error('   ')],
    ['null', null],
    ['undefined', undefined],
    ['an object without a message', {}],
  ])('gives the fallback for %s', (_name, error) => {
    expect(authMessage(error, FALLBACK)).toBe(FALLBACK);
  });
});

describe('signInMessage', () => {
  it.each(['no-session', 'expired', 'other-device'] as const)(
    'shows the offline refusal %s as it is',
    (reason) => {
      const error = new OfflineLoginError(reason);
      expect(signInMessage(error, FALLBACK)).toBe(error.message);
    },
  );

  it('maps every other failure', () => {
    expect(
      signInMessage(authError('Invalid login credentials', 400, 'invalid_credentials'), FALLBACK),
    ).toBe(INVALID_CREDENTIALS_TEXT);
  });
});

describe('isRateLimited', () => {
  it.each<[string, unknown, boolean]>([
    [
      'an e-mail rate limit',
      authError('email rate limit exceeded', 429, 'over_email_send_rate_limit'),
      true,
    ],
    ['too many requests', authError('Too many requests', 429), true],
    [
      'a request rate limit',
      authError('Request rate limit reached', 400, 'over_request_rate_limit'),
      true,
    ],
    ['a refusal that mentions a limit', authError('email is over its limit', 400), false],
    [
      'wrong credentials',
      authError('Invalid login credentials', 400, 'invalid_credentials'),
      false,
    ],
  ])('%s → %s', (_name, error, expected) => {
    expect(isRateLimited(error)).toBe(expected);
  });
});
