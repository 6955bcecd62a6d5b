import { describe, expect, it } from 'vitest';
import { OfflineLoginError } from '../offline-session';
import {
  authMessage,
  INVALID_CREDENTIALS_TEXT,
  isRateLimitMessage,
  LINK_EXPIRED_TEXT,
  NETWORK_TEXT,
  RATE_LIMITED_TEXT,
  SAME_PASSWORD_TEXT,
  signInMessage,
  WEAK_PASSWORD_TEXT,
} from './auth-messages';

const FALLBACK = 'Unable to sign in.';

describe('authMessage', () => {
  it.each([
    ['Email rate limit exceeded', RATE_LIMITED_TEXT],
    ['Too Many Requests', RATE_LIMITED_TEXT],
    ['over_email_send_rate_limit', RATE_LIMITED_TEXT],
    ['email sending is over its limit', RATE_LIMITED_TEXT],
    ['HTTP 429', RATE_LIMITED_TEXT],
    // a rate limit wins over the words of later rules
    ['Rate limit reached while offline', RATE_LIMITED_TEXT],
    ['TypeError: Failed to fetch', NETWORK_TEXT],
    ['fetch failed', NETWORK_TEXT],
    ['Load failed', NETWORK_TEXT],
    ['NetworkError when attempting to fetch resource.', NETWORK_TEXT],
    ['network error', NETWORK_TEXT],
    ['You are offline', NETWORK_TEXT],
    ['Invalid login credentials', INVALID_CREDENTIALS_TEXT],
    ['invalid email or password', INVALID_CREDENTIALS_TEXT],
    ['Email link is invalid or has expired', LINK_EXPIRED_TEXT],
    ['Token has EXPIRED', LINK_EXPIRED_TEXT],
    ['New password should be different from the old password (same password)', SAME_PASSWORD_TEXT],
    ['weak password', WEAK_PASSWORD_TEXT],
    ['Password should be at least 6 characters.', WEAK_PASSWORD_TEXT],
    ['  The setup key is not correct.  ', 'The setup key is not correct.'],
  ])('maps %j', (message, expected) => {
    expect(authMessage(new Error(message), FALLBACK)).toBe(expected);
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

  it('reads the message of plain objects and strings as the auth client reports them', () => {
    expect(authMessage({ message: 'Invalid login credentials' }, FALLBACK)).toBe(
      INVALID_CREDENTIALS_TEXT,
    );
    expect(authMessage('fetch failed', FALLBACK)).toBe(NETWORK_TEXT);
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
    expect(signInMessage(new Error('Invalid login credentials'), FALLBACK)).toBe(
      INVALID_CREDENTIALS_TEXT,
    );
  });
});

describe('isRateLimitMessage', () => {
  it.each([
    ['email rate limit exceeded', true],
    ['Too many requests', true],
    ['over_email_send_rate_limit', true],
    ['Request failed with status 429', true],
    ['email is over its limit', false],
    ['Invalid login credentials', false],
  ])('%j → %s', (message, expected) => {
    expect(isRateLimitMessage(message)).toBe(expected);
  });
});
