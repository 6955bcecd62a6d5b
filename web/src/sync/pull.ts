// The pull: the cloud's current rows of every table the signed-in user works with replace
// the local snapshots, whole and table by table. Tables with local changes still queued are
// left alone until those changes have gone out, so unsynced work is never overwritten.

import { authCall } from '../platform/cloud/auth';
import { readRow, readTable } from '../platform/cloud/table-read';
import { emitDataChanged } from '../platform/window-events';
import { errorMessage, KindedError } from '../lib/errors';
import { withTimeout, type TimerSource } from '../lib/with-timeout';
import { batch, statementFailure, type BatchStatement } from '../store/db';
import { announceAccountsRemoved } from './account-removals';
import { webViewConnectivity } from './connectivity';
import {
  businessFilterFor,
  deletedIds,
  isMissingOptionalColumn,
  localRowValues,
  pullTablesFor,
  requiredColumns,
  visibleActivityRows,
  type CloudRow,
  type PullScope,
} from './pull-rows';
import { UNSYNCED, readPendingTables } from './pull-pending';
import {
  PULL_COLUMNS,
  PULL_PAGE_SIZE,
  changeTypesTouching,
  isPullTable,
  orderColumn,
  type PullTable,
} from './pull-tables';

export type { PullScope } from './pull-rows';
export { readPendingTables } from './pull-pending';

export interface PullSummary {
  /** Tables refreshed. */
  pulled: number;
  /** Tables whose refresh failed. */
  failed: number;
  /** Tables left alone because local changes to them are still queued. */
  skipped: number;
}

const NOTHING_PULLED: PullSummary = { pulled: 0, failed: 0, skipped: 0 };

/**
 * A cloud read of the pull that has had no answer for this long fails, so that a connection
 * dying without a reset cannot hold the cycle, and with it every later one, for good.
 */
export const PULL_READ_TIMEOUT_MS = 60_000;

/** Waits for one cloud read of the pull, for at most PULL_READ_TIMEOUT_MS on `timers`. */
function limited<T>(read: Promise<T>, what: string, timers?: TimerSource): Promise<T> {
  const message = `Pull of ${what} timed out after ${PULL_READ_TIMEOUT_MS / 1000} s without an answer.`;
  return withTimeout(read, PULL_READ_TIMEOUT_MS, message, timers);
}

/**
 * A local change to the table was queued while its cloud rows were being read: the local rows
 * and the cloud's disagree until the change syncs, so the snapshot is a conflict for now.
 */
export class SnapshotHeldError extends KindedError {
  constructor(table: string) {
    super(
      `local changes to ${table} were queued during the pull; it is kept until they sync`,
      'conflict',
    );
    this.name = 'SnapshotHeldError';
  }
}

/**
 * Who is signed in, checked with the cloud, and the store they belong to; null (the pull
 * does nothing) without a user or when the user's row cannot be read.
 */
export async function fetchScope(timers?: TimerSource): Promise<PullScope | null> {
  let uid: string | undefined;
  try {
    const { data, error } = await limited(
      authCall((auth) => auth.getUser()),
      'the user',
      timers,
    );
    uid = data.user?.id;
    if (error) console.info('[sync-engine] no signed-in user; nothing to pull:', error.message);
  } catch (failure) {
    console.warn('[sync-engine] fetchScope could not check the user:', errorMessage(failure));
    return null;
  }
  if (uid === undefined) return null;
  const equal = { uid };
  try {
    const read = readRow('users', { columns: ['role', 'businessId'], equal });
    const row = await limited(read, 'the profile', timers);
    if (row === null) {
      console.warn(
        '[sync-engine] fetchScope found no profile for the signed-in user; skipping pull',
      );
      return null;
    }
    const businessId =
      typeof row.businessId === 'string' && row.businessId !== '' ? row.businessId : null;
    return { businessId, isMaster: row.role === 'master_admin' };
  } catch (failure) {
    console.error('[sync-engine] fetchScope failed (skipping pull):', errorMessage(failure));
    return null;
  }
}

/**
 * Pulls every table of the user's scope that no queued change holds back. Each cloud read has
 * a time limit, measured on `timers` (the sync engine's clock).
 */
export async function pullAll(timers?: TimerSource): Promise<PullSummary> {
  const scope = await fetchScope(timers);
  if (scope === null) return { ...NOTHING_PULLED };
  const pending = await readPendingTables();
  const summary = { ...NOTHING_PULLED };
  for (const table of pullTablesFor(scope)) {
    if (pending.has(table)) {
      logHeld(table);
      summary.skipped += 1;
      continue;
    }
    try {
      const rows = await fetchTable(table, scope, timers);
      await replaceSnapshot(table, rows);
      if (table === 'users' || table === 'businesses') {
        await pruneOfflineSessionsFromSnapshot(table, rows);
      }
      summary.pulled += 1;
    } catch (error) {
      if (error instanceof SnapshotHeldError) {
        logHeld(table);
        summary.skipped += 1;
      } else {
        console.error(`[sync-engine] pull ${table} failed:`, errorMessage(error));
        summary.failed += 1;
      }
    }
  }
  return summary;
}

function logHeld(table: string): void {
  console.info(
    `[sync-engine] pull skip ${table}: retryable local writes pending; will refresh next cycle`,
  );
}

/**
 * Every row of one table that the user's scope covers, read in pages in key order. A cloud
 * database without the table's newer columns is read without them.
 */
export async function fetchTable(
  table: string,
  scope: PullScope,
  timers?: TimerSource,
): Promise<CloudRow[]> {
  if (!isPullTable(table)) throw new Error(`fetchTable: unknown table ${table}`);
  const filter = businessFilterFor(table, scope);
  let columns = PULL_COLUMNS[table];
  let reduced = false;
  const rows: CloudRow[] = [];
  for (let offset = 0; ;) {
    let page: CloudRow[];
    try {
      const read = readTable(table, {
        columns,
        ...(filter === null ? {} : { equal: filter }),
        order: { column: orderColumn(table) },
        offset,
        limit: PULL_PAGE_SIZE,
      });
      const answer = await limited(read, table, timers);
      page = answer.rows;
    } catch (error) {
      const message = errorMessage(error);
      if (!reduced && isMissingOptionalColumn(table, message)) {
        console.warn(`[sync-engine] ${table}: the cloud lacks newer columns; reading without them`);
        columns = requiredColumns(table);
        reduced = true;
        continue;
      }
      throw new Error(`pull ${table}: ${message}`, { cause: error });
    }
    rows.push(...page);
    if (page.length < PULL_PAGE_SIZE) break;
    offset += PULL_PAGE_SIZE;
  }
  return table === 'activity_logs' ? visibleActivityRows(rows, scope.isMaster) : rows;
}

function quoted(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

// Runs first inside the replacement's transaction, which holds the write lock, so no local
// change can be queued between this check and the commit. SQLite has no statement that fails
// on demand outside triggers; json() of text that is not JSON is the one used here.
function heldCheck(table: string): BatchStatement | null {
  const types = changeTypesTouching(table);
  if (types.length === 0) return null;
  return {
    sql: `SELECT CASE WHEN EXISTS (SELECT 1 FROM sync_queue WHERE (${UNSYNCED})
            AND type IN (${types.map(() => '?').join(', ')})) THEN json('held') ELSE 0 END`,
    values: types,
  };
}

// The held check is the batch's first statement and fails, on purpose, as invalid JSON.
function isHeldCheckFailure(error: unknown): boolean {
  const { code, statement } = statementFailure(error);
  return code === 'invalid_json' && statement === 1;
}

/**
 * Replaces the local table with exactly the pulled rows, in one transaction: screens see the
 * old rows or the new ones, never a table half filled. A row the local schema refuses is
 * skipped and logged; the rest are still written.
 */
export async function replaceSnapshot(table: PullTable, rows: readonly CloudRow[]): Promise<void> {
  const nowIso = new Date(Date.now()).toISOString();
  const columns = PULL_COLUMNS[table];
  const insert = `INSERT OR REPLACE INTO ${quoted(table)} (${columns.map(quoted).join(', ')})
    VALUES (${columns.map(() => '?').join(', ')})`;
  const check = heldCheck(table);
  const head: BatchStatement[] = [
    ...(check ? [check] : []),
    { sql: `DELETE FROM ${quoted(table)}` },
  ];
  const statements: BatchStatement[] = [
    ...head,
    ...rows.map((row) => ({
      sql: insert,
      values: localRowValues(table, row, nowIso),
      skipOnError: true,
    })),
  ];

  let outcomes;
  try {
    outcomes = await batch(statements);
  } catch (error) {
    if (check !== null && isHeldCheckFailure(error)) throw new SnapshotHeldError(table);
    throw error;
  }

  let skipped = 0;
  outcomes.slice(head.length).forEach((outcome, index) => {
    if (outcome.error === undefined) return;
    skipped += 1;
    console.warn(`[sync-engine] skipped bad ${table} row:`, rows[index], outcome.error);
  });
  if (skipped > 0) {
    console.warn(`[sync-engine] ${table}: inserted ${rows.length - skipped}, skipped ${skipped}`);
  }
}

/**
 * Announces the users and stores the cloud marks deleted, so they lose their offline sessions
 * on this computer, which ends offline sign-in for them. A failure is logged and does not
 * fail the pull.
 */
export async function pruneOfflineSessionsFromSnapshot(
  table: 'users' | 'businesses',
  rows: readonly CloudRow[],
): Promise<void> {
  try {
    const ids = deletedIds(table, rows);
    if (ids.length === 0) return;
    if (table === 'users') {
      await announceAccountsRemoved({ userIds: ids, businessIds: [] });
      console.info(`[sync-engine] User deleted → access revoked for ${ids.length} user(s)`);
    } else {
      await announceAccountsRemoved({ userIds: [], businessIds: ids });
      console.info(`[sync-engine] Business deleted → access revoked for ${ids.length} clinic(s)`);
    }
  } catch (error) {
    console.error(`[sync-engine] pruneOfflineSessionsFromSnapshot failed for ${table}:`, error);
  }
}

/** The first pull after an online sign-in; never fails its caller. */
export async function bootstrapPull(): Promise<void> {
  if (!webViewConnectivity.isOnline()) return;
  try {
    await pullAll();
    emitDataChanged();
  } catch (error) {
    console.error('[sync-engine] bootstrapPull failed:', errorMessage(error));
  }
}

export { clearLocalSnapshots } from './snapshots';
