// Users and stores that a pull finds deleted in the cloud. The engine only announces them;
// whoever keeps access for them on this computer (the offline sign-in sessions) listens here
// and takes that access away. The pull waits for every listener before it goes on.

export interface RemovedAccounts {
  readonly userIds: readonly string[];
  readonly businessIds: readonly string[];
}

export type RemovalListener = (removed: RemovedAccounts) => Promise<void>;

const listeners = new Set<RemovalListener>();

/** Adds a listener; the returned function removes it again. */
export function onAccountsRemoved(listener: RemovalListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Runs every listener in turn; the first failure is passed on after all have run. */
export async function announceAccountsRemoved(removed: RemovedAccounts): Promise<void> {
  const failures: unknown[] = [];
  for (const listener of listeners) {
    try {
      await listener(removed);
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) {
    throw new AggregateError(failures, 'A listener to removed accounts failed.');
  }
}
