// Finishing a store owner's sign-up on the hosted web app: after the e-mail is confirmed,
// the route creates the store, its main branch and the owner's profile.

import { CloudNotConfiguredError } from '../../data/cloud/errors';
import { callHostedRoute, HOSTED_ROUTES } from '../../data/cloud/hosted-routes';
import { errorMessage } from '../../lib/errors';

export const COMPLETE_SIGNUP_FAILED = 'Store setup could not be completed.';
export const COMPLETE_SIGNUP_NETWORK =
  'Network issue while completing store setup. Check your connection and try again.';

export type CompleteSignupResult = { ok: true } | { ok: false; error: string; canRetry: boolean };

async function routeError(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { error?: unknown };
    return typeof body.error === 'string' && body.error !== ''
      ? body.error
      : COMPLETE_SIGNUP_FAILED;
  } catch {
    return COMPLETE_SIGNUP_FAILED;
  }
}

export async function tryCompleteSignup(accessToken: string): Promise<CompleteSignupResult> {
  let response: Response;
  try {
    response = await callHostedRoute(HOSTED_ROUTES.completeSignup, { body: {}, accessToken });
  } catch (error) {
    console.warn('[auth] complete-signup could not be sent:', errorMessage(error));
    if (error instanceof CloudNotConfiguredError) {
      return { ok: false, error: error.message, canRetry: false };
    }
    return { ok: false, error: COMPLETE_SIGNUP_NETWORK, canRetry: true };
  }
  if (response.ok) {
    const body = (await response.json().catch(() => ({}))) as { ok?: unknown; error?: unknown };
    if (body.ok !== false) return { ok: true };
    const error = typeof body.error === 'string' && body.error !== '' ? body.error : null;
    return { ok: false, error: error ?? COMPLETE_SIGNUP_FAILED, canRetry: false };
  }
  return { ok: false, error: await routeError(response), canRetry: false };
}
