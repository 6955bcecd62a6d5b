// A business owner's registration: the hosted web app keeps the form, the auth service makes
// the account and mails the confirmation link, and the two are linked by the account id.

import { authCall } from '../platform/cloud/auth';
import { toCloudError } from '../platform/cloud/errors';
import { callHostedRoute, HOSTED_ROUTES } from '../platform/cloud/hosted-routes';
import { readHostedAnswer } from '../platform/cloud/response-reader';
import { errorMessage, KindedError, type ErrorKind } from '../lib/errors';
import { emailConfirmationAddress } from './auth-addresses';
import { errorKind } from '../lib/errors';
import { authMessage, isRateLimited } from './auth-messages';
import { rateLimitWindow } from './rate-limit-window';
import type { Registration } from './signup-form';
import { withTimeout } from '../lib/with-timeout';

export const REGISTRATION_FAILED = 'Registration failed.';
export const COULD_NOT_START = 'Could not start registration.';
export const REGISTRATION_TIMED_OUT = 'Registration timed out. Please try again.';
export const ALREADY_REGISTERED =
  'This email is already registered. Sign in instead, or use password reset if you forgot your password.';
export const MAYBE_REGISTERED =
  'This email may already be registered. Try signing in or reset your password.';
export const SIGN_UP_WAIT_MS = 25_000;

/** A failure whose message is ready for the screen. */
export class RegistrationError extends KindedError {
  /**
   * The kind is the cause's where there is one: a screen-ready message over a lost connection
   * is still a network failure. Without a cause it is a refusal, unless `kind` says otherwise.
   */
  constructor(message: string, options?: ErrorOptions & { kind?: ErrorKind }) {
    const cause: unknown = options?.cause;
    super(message, options?.kind ?? (cause === undefined ? 'refused' : errorKind(cause)), options);
    this.name = 'RegistrationError';
  }
}

// Registration happens before anyone is signed in, so these routes go without a bearer token.
function postWithoutSignIn(path: string, body: unknown): Promise<Response> {
  return callHostedRoute(path, { body });
}

async function registerPending(registration: Registration): Promise<void> {
  const response = await postWithoutSignIn(HOSTED_ROUTES.registerPending, {
    email: registration.email,
    phone: registration.phone,
    ownerName: registration.ownerName,
    businessName: registration.businessName,
    businessType: registration.businessType,
    location: registration.location,
    multiBranch: registration.multiBranch,
    estimatedStaffCount: registration.estimatedStaffCount,
  });
  const body = await readHostedAnswer<{ ok?: unknown }>(response, COULD_NOT_START);
  if (body.ok !== true) throw new RegistrationError(COULD_NOT_START);
}

function signUpRefusal(error: unknown): string {
  if (isRateLimited(error)) rateLimitWindow.start();
  if (errorKind(toCloudError(error)) === 'conflict') return ALREADY_REGISTERED;
  return authMessage(error, REGISTRATION_FAILED);
}

async function createAccount(registration: Registration): Promise<string | null> {
  const { data, error } = await withTimeout(
    authCall((auth) =>
      auth.signUp({
        email: registration.email,
        password: registration.password,
        options: {
          emailRedirectTo: emailConfirmationAddress(),
          data: {
            owner_name: registration.ownerName,
            business_name: registration.businessName,
            phone_e164: registration.phoneE164,
            business_type: registration.businessType,
            location: registration.location,
            multi_branch: registration.multiBranch,
            estimated_staff_count: registration.estimatedStaffCount,
          },
        },
      }),
    ),
    SIGN_UP_WAIT_MS,
    REGISTRATION_TIMED_OUT,
  );
  if (error) throw new RegistrationError(signUpRefusal(error), { cause: error });
  // The auth service answers an existing confirmed address with an account without identities.
  if (data.user && Array.isArray(data.user.identities) && data.user.identities.length === 0) {
    throw new RegistrationError(MAYBE_REGISTERED, { kind: 'conflict' });
  }
  return data.user?.id ?? null;
}

async function linkPendingUser(email: string, authUserId: string): Promise<void> {
  try {
    const response = await postWithoutSignIn(HOSTED_ROUTES.linkPendingUser, { email, authUserId });
    if (!response.ok) console.warn(`[auth] link-pending-user answered ${response.status}`);
  } catch (error) {
    console.warn('[auth] link-pending-user could not be sent:', errorMessage(error));
  }
}

/** Runs the registration; fails with a RegistrationError whose message the screen shows. */
export async function registerOwner(registration: Registration): Promise<void> {
  try {
    await registerPending(registration);
    const userId = await createAccount(registration);
    if (userId) await linkPendingUser(registration.email, userId);
  } catch (error) {
    if (error instanceof RegistrationError) throw error;
    console.warn('[auth] registration failed:', errorMessage(error));
    throw new RegistrationError(authMessage(error, REGISTRATION_FAILED), { cause: error });
  }
}
