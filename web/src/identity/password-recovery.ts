// Asking for a password reset mail, and setting the new password from the mailed link.

import { cloudClient } from '../platform/cloud/client';
import { cachedAccessToken } from '../platform/cloud/access-token';
import { authCall } from '../platform/cloud/auth';
import { callHostedRoute, HOSTED_ROUTES } from '../platform/cloud/hosted-routes';
import { errorKind, errorMessage, KindedError, type ErrorKind } from '../lib/errors';
import { passwordResetAddress } from './auth-addresses';
import { authMessage, isRateLimited } from './auth-messages';
import { isMobileAppAddress } from './mobile-return';
import { rateLimitWindow } from './rate-limit-window';
import { withTimeout } from '../lib/with-timeout';

export const RESET_SOURCE_KEY = 'korvani_reset_source';
export const RESET_RETURN_KEY = 'korvani_reset_return_to';

export const RESET_MAIL_FAILED = 'Could not send reset email. Please try again.';
export const RESET_MAIL_WAIT_MS = 20_000;
export const UPDATE_FAILED = 'Could not update your password.';
export const UPDATE_TIMED_OUT = 'Password update timed out. Please try again.';
export const UPDATE_WAIT_MS = 25_000;

export class RecoveryError extends KindedError {
  /**
   * The kind is the cause's where there is one: a screen-ready message over a lost connection
   * is still a network failure. Without a cause it is a refusal, unless `kind` says otherwise.
   */
  constructor(message: string, options?: ErrorOptions & { kind?: ErrorKind }) {
    const cause: unknown = options?.cause;
    super(message, options?.kind ?? (cause === undefined ? 'refused' : errorKind(cause)), options);
    this.name = 'RecoveryError';
  }
}

function local(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

function remember(key: string, value: string): void {
  try {
    local()?.setItem(key, value);
  } catch (error) {
    console.warn(`[auth] could not store ${key}:`, error);
  }
}

export function storedResetReturn(): string | null {
  try {
    const value = local()?.getItem(RESET_RETURN_KEY) ?? null;
    return isMobileAppAddress(value) ? value : null;
  } catch {
    return null;
  }
}

export function forgetResetReturn(): void {
  try {
    local()?.removeItem(RESET_SOURCE_KEY);
    local()?.removeItem(RESET_RETURN_KEY);
  } catch (error) {
    console.warn('[auth] could not clear the mobile return address:', error);
  }
}

/**
 * The link the reset mail leads to. A request from the mobile app carries its source and
 * return address along, and both are kept here in case the link opens without them.
 */
export function resetRedirectFor(search: string): string {
  const params = new URLSearchParams(search);
  const redirect = new URL(passwordResetAddress());
  if (params.get('source') === 'mobile') {
    redirect.searchParams.set('source', 'mobile');
    remember(RESET_SOURCE_KEY, 'mobile');
  }
  const returnTo = params.get('return_to');
  if (isMobileAppAddress(returnTo)) {
    redirect.searchParams.set('return_to', returnTo);
    remember(RESET_RETURN_KEY, returnTo);
  }
  return redirect.toString();
}

export async function requestResetMail(email: string, redirectTo: string): Promise<void> {
  let failure: { message: string } | null;
  try {
    const { error } = await withTimeout(
      authCall((auth) => auth.resetPasswordForEmail(email, { redirectTo })),
      RESET_MAIL_WAIT_MS,
    );
    failure = error;
  } catch (error) {
    throw new RecoveryError(authMessage(error, RESET_MAIL_FAILED), { cause: error });
  }
  if (!failure) return;
  if (isRateLimited(failure)) rateLimitWindow.start();
  throw new RecoveryError(authMessage(failure, RESET_MAIL_FAILED), { cause: failure });
}

function notifyPasswordChanged(): void {
  const token = cachedAccessToken();
  if (!token) return;
  callHostedRoute(HOSTED_ROUTES.passwordChangedNotify, { body: {}, accessToken: token }).catch(
    (error: unknown) =>
      console.warn('[auth] password-changed notice not sent:', errorMessage(error)),
  );
}

/** Sets the new password, then ends the session on every device. */
export async function updatePassword(password: string): Promise<void> {
  let failure: { message: string } | null;
  try {
    const { error } = await withTimeout(
      authCall((auth) => auth.updateUser({ password })),
      UPDATE_WAIT_MS,
      UPDATE_TIMED_OUT,
    );
    failure = error;
  } catch (error) {
    throw new RecoveryError(authMessage(error, UPDATE_FAILED), { cause: error });
  }
  if (failure) throw new RecoveryError(authMessage(failure, UPDATE_FAILED), { cause: failure });
  notifyPasswordChanged();
  try {
    const { error } = await authCall((auth) => auth.signOut({ scope: 'global' }));
    if (error) console.warn('[auth] sign-out after the password change failed:', error.message);
  } catch (error) {
    console.warn('[auth] sign-out after the password change failed:', errorMessage(error));
  }
}

export { readSession } from '../platform/cloud/auth';

/**
 * Calls `onRecovery` when the cloud signs the reader in from a password-reset link; returns
 * what stops listening.
 */
export function onPasswordRecovery(onRecovery: () => void): () => void {
  const { data } = cloudClient().auth.onAuthStateChange((event) => {
    if (event === 'PASSWORD_RECOVERY') onRecovery();
  });
  return () => data.subscription.unsubscribe();
}
