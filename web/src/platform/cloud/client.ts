// The one cloud client of the page. It is made on first use, so a build without cloud
// settings starts normally and reports "not configured" only when something calls the cloud.

import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { cacheSessionToken } from './access-token';
import { cloudSettings } from './settings';

let client: SupabaseClient | null = null;

function makeClient(): SupabaseClient {
  const { url, key } = cloudSettings();
  const made = createClient(url, key, {
    auth: {
      // Sign-in survives restarts (local storage), is renewed before the token expires, and
      // is taken over from the address when the user arrives from an e-mail link.
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
    },
  });
  // Runs for the stored session at start (INITIAL_SESSION) and on every later change.
  made.auth.onAuthStateChange((_event, session) => cacheSessionToken(session));
  return made;
}

/** The page's cloud client; throws CloudNotConfiguredError when the build lacks its settings. */
export function cloudClient(): SupabaseClient {
  client ??= makeClient();
  return client;
}
