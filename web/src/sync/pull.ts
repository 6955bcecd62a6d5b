// Placeholder for the pull of cloud rows into the local store, which a sync cycle runs after
// its push. It refreshes nothing yet; the pull itself replaces this file.

export interface PullSummary {
  /** Tables refreshed. */
  pulled: number;
  /** Tables whose refresh failed. */
  failed: number;
  /** Tables left alone because local changes to them are still queued. */
  skipped: number;
}

export function pullAll(): Promise<PullSummary> {
  return Promise.resolve({ pulled: 0, failed: 0, skipped: 0 });
}
