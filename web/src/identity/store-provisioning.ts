// After the owner confirms the e-mail, the hosted web app creates the store, its main branch
// and the owner's profile. The route is idempotent, so opening the link twice is harmless.

import { callHostedRoute, HOSTED_ROUTES } from '../platform/cloud/hosted-routes';
import { readHostedAnswer } from '../platform/cloud/response-reader';
import { errorMessage } from '../lib/errors';
import { authMessage } from './auth-messages';

export const NO_CONFIRMATION_SESSION =
  'Could not confirm your email session. Try opening the verification link again or sign in.';
export const SETUP_ALMOST_COMPLETE =
  'Your store setup is almost complete. Please try again or contact Korvani support.';
export const PROVISION_RETRY_MS = 900;

const DONE_PREFIX = 'korvani:complete-signup-done:';

export type ProvisionResult =
  { ok: true; redirect: string; alreadyProvisioned: boolean } | { ok: false; error: string };

export async function provisionStore(accessToken: string | null): Promise<ProvisionResult> {
  if (!accessToken) return { ok: false, error: NO_CONFIRMATION_SESSION };
  let response: Response;
  try {
    response = await callHostedRoute(HOSTED_ROUTES.completeSignup, { body: {}, accessToken });
  } catch (error) {
    console.warn('[auth] complete-signup could not be sent:', errorMessage(error));
    return { ok: false, error: authMessage(error, SETUP_ALMOST_COMPLETE) };
  }
  let body: Record<string, unknown>;
  try {
    body = await readHostedAnswer(response, SETUP_ALMOST_COMPLETE);
  } catch (error) {
    console.warn(`[auth] complete-signup answered ${response.status}`);
    return { ok: false, error: errorMessage(error) };
  }
  if (body.ok !== true) {
    console.warn(`[auth] complete-signup answered ${response.status} without ok`);
    return { ok: false, error: SETUP_ALMOST_COMPLETE };
  }
  const redirect = typeof body.redirect === 'string' ? body.redirect : '';
  return { ok: true, redirect, alreadyProvisioned: body.alreadyProvisioned === true };
}

/** Only paths inside the app; a full address from the answer would leave it. */
export function safeRedirect(redirect: string, fallback: string): string {
  return redirect.startsWith('/') && !redirect.startsWith('//') ? redirect : fallback;
}

function session(): Storage | null {
  try {
    return sessionStorage;
  } catch {
    return null;
  }
}

export function isProvisionedHere(uid: string): boolean {
  try {
    return session()?.getItem(DONE_PREFIX + uid) === '1';
  } catch {
    return false;
  }
}

export function markProvisioned(uid: string): void {
  try {
    session()?.setItem(DONE_PREFIX + uid, '1');
  } catch (error) {
    console.warn('[auth] could not remember the finished sign-up:', error);
  }
}

export function forgetProvisioned(uid?: string): void {
  const storage = session();
  if (!storage) return;
  try {
    if (uid !== undefined) {
      storage.removeItem(DONE_PREFIX + uid);
      return;
    }
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key?.startsWith(DONE_PREFIX)) keys.push(key);
    }
    keys.forEach((key) => storage.removeItem(key));
  } catch (error) {
    console.warn('[auth] could not clear sign-up markers:', error);
  }
}
