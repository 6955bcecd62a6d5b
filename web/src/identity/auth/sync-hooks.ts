// The two sync-engine calls the authentication context makes. The engine registers them
// when it starts; until then sign-in goes on without a first pull and new staff users wait
// in the queue for the next cycle.

export interface AuthSyncHooks {
  /** Pulls the signed-in user's business data and profile into the local store. */
  bootstrapPull(): Promise<void>;
  /** Starts one sync cycle. */
  runSync(): Promise<void>;
}

let hooks: AuthSyncHooks | null = null;

export function registerAuthSyncHooks(next: AuthSyncHooks | null): void {
  hooks = next;
}

export async function bootstrapPull(): Promise<void> {
  if (hooks === null) {
    console.info('[auth] no sync engine registered; sign-in goes on without a first pull');
    return;
  }
  await hooks.bootstrapPull();
}

export async function runSync(): Promise<void> {
  if (hooks === null) {
    console.info('[auth] no sync engine registered; the change waits for the next cycle');
    return;
  }
  await hooks.runSync();
}
