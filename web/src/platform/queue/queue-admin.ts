// What the sync queue monitor reads and what an administrator may do with a change that failed:
// take it up again with fresh attempts, or give it up. Both act on failed rows only, so a
// change being pushed or already delivered is never touched.

import { emitDataChanged } from '../window-events';
import { batch, selectAll, selectOne, type SqlValue } from '../../store/db';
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

// One statement whose WHERE clause does the checking, so a row that changes state between a
// check and the write cannot be touched; answers whether it changed the row.
async function changedOneRow(sql: string, values: readonly SqlValue[]): Promise<boolean> {
  const [outcome] = await batch([{ sql, values }]);
  return (outcome?.rowsAffected ?? 0) > 0;
}

/** Takes a failed change up again with a fresh set of attempts; false when it is not failed. */
export async function retryFailedChange(id: number): Promise<boolean> {
  const changed = await changedOneRow(
    `UPDATE sync_queue SET status = 'pending', attempts = 0, last_error = NULL
     WHERE id = ? AND status = 'failed'`,
    [id],
  );
  if (changed) emitDataChanged();
  return changed;
}

/**
 * Gives a failed change up: it leaves the queue, so it no longer holds its table back from the
 * pull, which then brings the cloud's rows over the local edit. False when it is not failed.
 */
export async function discardFailedChange(id: number): Promise<boolean> {
  const changed = await changedOneRow(`DELETE FROM sync_queue WHERE id = ? AND status = 'failed'`, [
    id,
  ]);
  if (changed) emitDataChanged();
  return changed;
}
