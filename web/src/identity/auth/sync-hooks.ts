// The two sync-engine calls the authentication context makes. A sync cycle goes to the
// window's sync engine; the first pull after sign-in is registered by whoever owns it, and
// until then sign-in goes on without it. Tests register their own pair.

import { runSync as runEngineSync } from '../../sync/engine';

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
  if (hooks.bootstrapPull === undefined) {
    console.info('[auth] no first pull registered; sign-in goes on without it');
    return;
  }
  await hooks.bootstrapPull();
}

export async function runSync(): Promise<void> {
  if (hooks.runSync !== undefined) {
    await hooks.runSync();
    return;
  }
  await runEngineSync();
}
