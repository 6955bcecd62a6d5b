// Finishing a store owner's sign-up on the hosted web app: after the e-mail is confirmed,
// the route creates the store, its main branch and the owner's profile.

import { CloudNotConfiguredError } from '../../platform/cloud/errors';
import { callHostedRoute, HOSTED_ROUTES } from '../../platform/cloud/hosted-routes';
import { readHostedAnswer } from '../../platform/cloud/response-reader';
import { errorMessage } from '../../lib/errors';

export const COMPLETE_SIGNUP_FAILED = 'Store setup could not be completed.';
export const COMPLETE_SIGNUP_NETWORK =
  'Network issue while completing store setup. Check your connection and try again.';

export type CompleteSignupResult = { ok: true } | { ok: false; error: string; canRetry: boolean };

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
  try {
    await readHostedAnswer(response, COMPLETE_SIGNUP_FAILED);
    return { ok: true };
  } catch (error) {
    console.warn('[auth] complete-signup was refused:', errorMessage(error));
    return { ok: false, error: errorMessage(error), canRetry: false };
  }
}
