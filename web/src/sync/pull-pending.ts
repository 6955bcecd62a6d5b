// Which snapshot tables queued local work still holds back from the pull.

import { errorMessage } from '../lib/errors';
import { selectAll } from '../store/db';
import { pendingTablesFor } from './pull-rows';
import { PENDING_WHEN_QUEUE_UNREADABLE } from './pull-tables';

/** SQL condition for queue rows whose change has not reached the cloud yet. */
export const UNSYNCED = "status IS NULL OR status <> 'synced'";

/** Tables that queued, not yet synced changes touch; `whenUnreadable` if the queue cannot be read. */
export async function readPendingTables(
  whenUnreadable: readonly string[] = PENDING_WHEN_QUEUE_UNREADABLE,
): Promise<Set<string>> {
  try {
    const rows = await selectAll<{ type: unknown }>(
      `SELECT DISTINCT type FROM sync_queue WHERE ${UNSYNCED}`,
    );
    return pendingTablesFor(rows.map((row) => String(row.type)));
  } catch (error) {
    console.warn(
      '[sync-engine] could not read sync_queue, skipping risky pulls:',
      errorMessage(error),
    );
    return new Set(whenUnreadable);
  }
}
