// The text a sign-in screen shows for a failure: each kind of failure the auth service or
// the network can cause becomes one plain sentence; anything else is shown as the service
// wrote it. The kind comes from the failure's status and code, never from its words.

import { toCloudError } from '../platform/cloud/errors';
import { errorKind, errorMessage, KindedError, TimeoutError } from '../lib/errors';
import { OfflineLoginError } from './offline-session';

export const RATE_LIMITED_TEXT =
  'Too many verification attempts detected. Please wait a moment and try again.';
export const NETWORK_TEXT = 'Network issue detected. Check your connection and try again.';
export const INVALID_CREDENTIALS_TEXT = 'Invalid email or password.';
export const LINK_EXPIRED_TEXT =
  'This link is invalid or has expired. Request a new one and try again.';
export const SAME_PASSWORD_TEXT = 'Choose a different password from your previous one.';
export const WEAK_PASSWORD_TEXT =
  'Password is too weak. Use at least 8 characters with letters and numbers.';

// The auth service's codes for a link (or the code it carried) that can no longer be used.
const EXPIRED_LINK_CODES: readonly string[] = [
  'otp_expired',
  'flow_state_expired',
  'flow_state_not_found',
  'bad_code_verifier',
];

const TEXT_BY_CODE: Readonly<Record<string, string>> = {
  invalid_credentials: INVALID_CREDENTIALS_TEXT,
  same_password: SAME_PASSWORD_TEXT,
  weak_password: WEAK_PASSWORD_TEXT,
};

/**
 * The failure with its kind: the app's own errors carry one; what the auth client reports
 * (its error objects with a status and a code) is given one here, the way every cloud call's
 * failure is.
 */
function kinded(error: unknown): KindedError {
  return error instanceof KindedError ? error : toCloudError(error, '');
}

function codeOf(error: KindedError): string {
  const code: unknown = (error as { code?: unknown }).code;
  return typeof code === 'string' ? code : '';
}

/** Whether a failure means the auth service is holding back e-mail for a while. */
export function isRateLimited(error: unknown): boolean {
  return errorKind(kinded(error)) === 'rate-limited';
}

/** The user text for `error`; `fallback` when it carries no message. */
export function authMessage(error: unknown, fallback: string): string {
  if (error === null || error === undefined) return fallback;
  const failure = kinded(error);
  const message = errorMessage(failure).trim();
  if (message === '' || message === '{}') return fallback;
  // A time limit's message is written for the screen that set it.
  if (failure instanceof TimeoutError) return message;
  const code = codeOf(failure);
  if (failure.kind === 'rate-limited') return RATE_LIMITED_TEXT;
  if (failure.kind === 'network') return NETWORK_TEXT;
  if (EXPIRED_LINK_CODES.includes(code)) return LINK_EXPIRED_TEXT;
  return (Object.hasOwn(TEXT_BY_CODE, code) ? TEXT_BY_CODE[code] : undefined) ?? message;
}

/** Like authMessage, except that a refused offline sign-in keeps its own words. */
export function signInMessage(error: unknown, fallback: string): string {
  if (error instanceof OfflineLoginError) return error.message;
  return authMessage(error, fallback);
}
