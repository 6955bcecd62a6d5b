// Turns the link of a confirmation or reset mail into a cloud session. The link carries a
// one-time `code` or the tokens in the address fragment; the auth client takes fragment
// tokens over by itself, so for those the page only waits for the session to appear.

import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
import { authCall, readSession } from '../platform/cloud/auth';
import { cloudClient } from '../platform/cloud/client';
import { errorMessage } from '../lib/errors';
import { withTimeout } from '../lib/with-timeout';

export const LINK_NOT_VERIFIED = 'Could not verify your link. Please request a new one.';
export const LINK_WAIT_MS = 8000;

/** The part of the address the page was opened with; read before the auth client clears it. */
export interface OpenedAddress {
  search: string;
  hash: string;
}

export function openedAddress(): OpenedAddress {
  return { search: window.location.search, hash: window.location.hash };
}

const TOKEN_FRAGMENT = /access_token=|refresh_token=|type=recovery/;
const SESSION_EVENTS: ReadonlySet<AuthChangeEvent> = new Set([
  'PASSWORD_RECOVERY',
  'SIGNED_IN',
  'INITIAL_SESSION',
]);

export function linkKind(address: OpenedAddress): 'code' | 'fragment' | 'none' {
  if (new URLSearchParams(address.search).get('code')) return 'code';
  if (TOKEN_FRAGMENT.test(address.hash)) return 'fragment';
  return 'none';
}

async function sessionOrNull(): Promise<Session | null> {
  try {
    return await readSession();
  } catch (error) {
    console.warn('[auth] session read after a failed code exchange failed:', errorMessage(error));
    return null;
  }
}

async function exchangeCode(code: string): Promise<void> {
  const { error } = await withTimeout(
    authCall((auth) => auth.exchangeCodeForSession(code)),
    LINK_WAIT_MS,
    LINK_NOT_VERIFIED,
  );
  if (!error) return;
  // The auth client may already have used the code while starting up.
  if (await sessionOrNull()) return;
  throw new Error(error.message || LINK_NOT_VERIFIED, { cause: error });
}

function waitForSession(): Promise<void> {
  let unsubscribe: () => void = () => {};
  const arrived = new Promise<void>((resolve) => {
    const { data } = cloudClient().auth.onAuthStateChange((event, session) => {
      if (session && SESSION_EVENTS.has(event)) resolve();
    });
    unsubscribe = () => data.subscription.unsubscribe();
    readSession().then(
      (session) => {
        if (session) resolve();
      },
      (error: unknown) => console.warn('[auth] session read failed:', errorMessage(error)),
    );
  });
  return withTimeout(arrived, LINK_WAIT_MS, LINK_NOT_VERIFIED).finally(unsubscribe);
}

/** Resolves once the link has given a session, or at once for an address without a link. */
export async function verifyEmailLink(address: OpenedAddress): Promise<void> {
  switch (linkKind(address)) {
    case 'code':
      return exchangeCode(new URLSearchParams(address.search).get('code') ?? '');
    case 'fragment':
      return waitForSession();
    case 'none':
      return;
  }
}
