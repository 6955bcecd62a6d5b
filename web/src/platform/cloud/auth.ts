// Auth calls of the front end. Every call goes through the auth lock, so sign-in, session
// reads and sign-out never overlap and none of them hangs for longer than the lock allows.

import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { cachedAccessToken } from './access-token';
import { withAuthLock } from './auth-lock';
import { cloudClient } from './client';
import { toCloudError } from './errors';

export const AUTH_LOCK_NAME = 'korvani-auth';

type AuthApi = SupabaseClient['auth'];

/** Runs one call of the auth client under the auth lock and returns its result unchanged. */
export function authCall<T>(run: (auth: AuthApi) => Promise<T>): Promise<T> {
  return withAuthLock(AUTH_LOCK_NAME, () => run(cloudClient().auth));
}

/** The current session (renewed first when its token is about to expire), or null. */
export async function readSession(): Promise<Session | null> {
  const { data, error } = await authCall((auth) => auth.getSession());
  if (error) throw toCloudError(error);
  return data.session;
}

/** A bearer token for the signed-in user: the cached one while valid, else the session's. */
export async function currentAccessToken(): Promise<string | null> {
  return cachedAccessToken() ?? (await readSession())?.access_token ?? null;
}
