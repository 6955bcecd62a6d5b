// Which push failures are worth retrying, by the failure's kind. Lost connections, overload,
// sign-in and access problems, and tables a cloud migration has yet to add can clear up by
// themselves; a change the cloud refuses for its content, a row it refers to that is not
// there, or a column the cloud lacks cannot.

import { errorKind, type ErrorKind } from '../lib/errors';

const FINAL_KINDS: readonly ErrorKind[] = ['refused', 'foreign-key', 'missing-column'];

/** Retryable unless its kind says no retry can fix it; failures of no known kind retry. */
export function isRetryableSyncError(failure: unknown): boolean {
  return !FINAL_KINDS.includes(errorKind(failure));
}

/** The failure is about the sign-in (none, or no longer accepted), not about the change. */
export function isSignInFailure(failure: unknown): boolean {
  return errorKind(failure) === 'session-expired';
}
