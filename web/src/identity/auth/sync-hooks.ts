// The two sync-engine calls the authentication context makes: by default the window's sync
// engine and its first pull after sign-in. Tests register their own pair.

import { runSync as runEngineSync } from '../../sync/engine';
import { bootstrapPull as pullAfterSignIn } from '../../sync/pull';

export interface AuthSyncHooks {
  /** Pulls the signed-in user's business data and profile into the local store. */
  bootstrapPull(): Promise<void>;
  /** Starts one sync cycle. */
  runSync(): Promise<void>;
}

let hooks: Partial<AuthSyncHooks> = {};

export function registerAuthSyncHooks(next: Partial<AuthSyncHooks>): void {
  hooks = { ...hooks, ...next };
}

export async function bootstrapPull(): Promise<void> {
  await (hooks.bootstrapPull ?? pullAfterSignIn)();
}

export async function runSync(): Promise<void> {
  if (hooks.runSync !== undefined) {
    await hooks.runSync();
    return;
  }
  await runEngineSync();
}
