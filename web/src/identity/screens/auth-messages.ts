// The text a sign-in screen shows for a failure: known service and network messages become
// one plain sentence each; anything else is shown as the service wrote it.

import { errorMessage } from '../../lib/errors';
import { OfflineLoginError } from '../offline-session';

export const RATE_LIMITED_TEXT =
  'Too many verification attempts detected. Please wait a moment and try again.';
export const NETWORK_TEXT = 'Network issue detected. Check your connection and try again.';
export const INVALID_CREDENTIALS_TEXT = 'Invalid email or password.';
export const LINK_EXPIRED_TEXT =
  'This link is invalid or has expired. Request a new one and try again.';
export const SAME_PASSWORD_TEXT = 'Choose a different password from your previous one.';
export const WEAK_PASSWORD_TEXT =
  'Password is too weak. Use at least 8 characters with letters and numbers.';

const RATE_LIMIT_WORDS = /rate limit|too many requests|over_email_send_rate|429/i;

/** Whether a failure means the auth service is holding back e-mail for a while. */
export function isRateLimitMessage(message: string): boolean {
  return RATE_LIMIT_WORDS.test(message);
}

interface Rule {
  readonly test: RegExp;
  readonly text: string;
}

// First match wins; order matters ("email rate limit exceeded" is a rate limit, not a network issue).
const RULES: readonly Rule[] = [
  {
    test: /rate limit|too many requests|over_email_send_rate|email.*limit|429/is,
    text: RATE_LIMITED_TEXT,
  },
  {
    test: /failed to fetch|fetch failed|load failed|networkerror|network error|offline/i,
    text: NETWORK_TEXT,
  },
  { test: /invalid login credentials|invalid email or password/i, text: INVALID_CREDENTIALS_TEXT },
  { test: /expired/i, text: LINK_EXPIRED_TEXT },
  { test: /same password/i, text: SAME_PASSWORD_TEXT },
  { test: /weak password|password should/i, text: WEAK_PASSWORD_TEXT },
];

function messageOf(error: unknown): string {
  if (error === null || error === undefined) return '';
  return errorMessage(error).trim();
}

/** The user text for `error`; `fallback` when it carries no message. */
export function authMessage(error: unknown, fallback: string): string {
  const message = messageOf(error);
  if (message === '' || message === '{}') return fallback;
  return RULES.find((rule) => rule.test.test(message))?.text ?? message;
}

/**
 * Like authMessage, except that a refused offline sign-in keeps its own words: they mention
 * "offline" and would otherwise read as a network failure.
 */
export function signInMessage(error: unknown, fallback: string): string {
  if (error instanceof OfflineLoginError) return error.message;
  return authMessage(error, fallback);
}
