// What the sync queue monitor reads and what an administrator may do with a change that failed:
// take it up again with fresh attempts, or give it up. Both act on failed rows only, so a
// change being pushed or already delivered is never touched.

import { emitDataChanged } from '../../platform/window-events';
import { execute, selectAll, selectOne } from '../../store/db';
import { MAX_RETRY_ATTEMPTS, type SyncStatus } from './change-types';
import type { SyncQueueRow } from './queue';

export const MONITOR_ROW_LIMIT = 100;

export interface QueueCounts {
  pending: number;
  syncing: number;
  failed: number;
  synced: number;
  /** Failed rows with attempts left; the others have given up. */
  retryable: number;
}

/** The newest rows of the queue, newest first. */
export async function recentChanges(limit = MONITOR_ROW_LIMIT): Promise<SyncQueueRow[]> {
  return selectAll<SyncQueueRow>('SELECT * FROM sync_queue ORDER BY id DESC LIMIT ?', [limit]);
}

export async function queueCounts(): Promise<QueueCounts> {
  const rows = await selectAll<{ status: SyncStatus; n: number }>(
    'SELECT status, COUNT(*) AS n FROM sync_queue GROUP BY status',
  );
  const counts: QueueCounts = { pending: 0, syncing: 0, failed: 0, synced: 0, retryable: 0 };
  for (const row of rows) {
    if (Object.hasOwn(counts, row.status)) counts[row.status] = Number(row.n) || 0;
  }
  const retryable = await selectOne<{ n: number }>(
    `SELECT COUNT(*) AS n FROM sync_queue WHERE status = 'failed' AND attempts < ?`,
    [MAX_RETRY_ATTEMPTS],
  );
  counts.retryable = Number(retryable?.n ?? 0) || 0;
  return counts;
}

/** How many changes failed for good (their attempts used up). */
export async function finalFailureCount(): Promise<number> {
  const row = await selectOne<{ n: number }>(
    `SELECT COUNT(*) AS n FROM sync_queue WHERE status = 'failed' AND attempts >= ?`,
    [MAX_RETRY_ATTEMPTS],
  );
  return Number(row?.n ?? 0) || 0;
}

async function isFailed(id: number): Promise<boolean> {
  const row = await selectOne<{ n: number }>(
    `SELECT COUNT(*) AS n FROM sync_queue WHERE id = ? AND status = 'failed'`,
    [id],
  );
  return Number(row?.n ?? 0) > 0;
}

/** Takes a failed change up again with a fresh set of attempts; false when it is not failed. */
export async function retryFailedChange(id: number): Promise<boolean> {
  if (!(await isFailed(id))) return false;
  await execute(
    `UPDATE sync_queue SET status = 'pending', attempts = 0, last_error = NULL
     WHERE id = ? AND status = 'failed'`,
    [id],
  );
  emitDataChanged();
  return true;
}

/**
 * Gives a failed change up: it leaves the queue, so it no longer holds its table back from the
 * pull, which then brings the cloud's rows over the local edit. False when it is not failed.
 */
export async function discardFailedChange(id: number): Promise<boolean> {
  if (!(await isFailed(id))) return false;
  await execute(`DELETE FROM sync_queue WHERE id = ? AND status = 'failed'`, [id]);
  emitDataChanged();
  return true;
}
