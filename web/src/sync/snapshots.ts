// Emptying the local snapshots of cloud tables (for example when another user signs in on
// this computer), without losing local work that has not reached the cloud yet.

import { emitDataChanged } from '../platform/window-events';
import { errorMessage } from '../lib/errors';
import { execute } from '../store/db';
import { UNSYNCED, readPendingTables } from './pull-pending';
import { CLEARABLE_SNAPSHOT_TABLES, changeTypesTouching } from './pull-tables';

// The queue is checked again inside the DELETE itself, so a change queued after the first
// look still keeps its table.
async function clearUnlessHeld(table: string): Promise<void> {
  const types = changeTypesTouching(table);
  const marks = types.map(() => '?').join(', ');
  const guard =
    types.length === 0
      ? ''
      : ` WHERE NOT EXISTS (SELECT 1 FROM sync_queue WHERE (${UNSYNCED}) AND type IN (${marks}))`;
  await execute(`DELETE FROM "${table}"${guard}`, types);
}

/**
 * Empties the store-level snapshot tables except those with unsynced queued changes (all of
 * them are kept when the queue cannot be read). Branches, units, the system flag and the stock
 * count tables stay. Never fails; each table's failure is logged.
 */
export async function clearLocalSnapshots(): Promise<void> {
  const pending = await readPendingTables(CLEARABLE_SNAPSHOT_TABLES);
  for (const table of CLEARABLE_SNAPSHOT_TABLES) {
    if (pending.has(table)) {
      console.info(
        `[sync-engine] clearLocalSnapshots: preserved ${table} because it has unsynced pending writes`,
      );
      continue;
    }
    try {
      await clearUnlessHeld(table);
    } catch (error) {
      console.error(
        `[sync-engine] clearLocalSnapshots: could not clear ${table}:`,
        errorMessage(error),
      );
    }
  }
  emitDataChanged();
}
