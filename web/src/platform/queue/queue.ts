// The sync queue: one `sync_queue` row per local change that must reach the cloud, in
// the order the changes were made. Local writes append; the sync engine takes pending rows,
// pushes them and records the outcome here.

import { emitDataChanged } from '../window-events';
import { getDeviceId } from '../device-id';
import { decryptStoredToken, encryptToken } from '../token-crypto';
import {
  batch,
  execute,
  selectAll,
  selectOne,
  type BatchStatement,
  type Row,
} from '../../store/db';
import { MAX_RETRY_ATTEMPTS, type SyncChangeType, type SyncStatus } from './change-types';
import {
  clientTransactionIdFor,
  cutErrorMessage,
  storedPayload,
  type ChangePayload,
} from './queue-payload';

export { MAX_RETRY_ATTEMPTS } from './change-types';

export const DEFAULT_PENDING_LIMIT = 100;
export const DEFAULT_PURGE_DAYS = 7;
export const DEFAULT_STALE_AGE_MS = 600_000;
export const STALE_SYNCING_MESSAGE = 'Sync was interrupted and will resume automatically.';

const DAY_MS = 86_400_000;

export interface SyncQueueRow extends Row {
  id: number;
  type: string;
  table_name: string;
  row_id: string;
  /** JSON text of the change; read it with `readPayload`. */
  payload: string;
  timestamp: string;
  device_id: string;
  status: SyncStatus;
  attempts: number;
  last_attempt_at: string | null;
  synced_at: string | null;
  checkpoint_id: string | null;
  batch_id: string | null;
  operation_order: number | null;
  dependency_order: number | null;
  last_error: string | null;
}

// Rows the engine still has to push: new, interrupted, or failed with attempts left.
const PENDING_CONDITION = `(status IN ('pending', 'syncing') OR (status = 'failed' AND attempts < ${MAX_RETRY_ATTEMPTS}))`;

function orDefault(value: number, fallback: number): number {
  return Number.isFinite(value) ? value : fallback;
}

function nowIso(): string {
  return new Date(Date.now()).toISOString();
}

/**
 * Appends one change. Called by a local write after its own statements succeeded; a
 * failure here reaches that write's caller.
 */
export async function enqueue(
  type: SyncChangeType,
  table: string,
  rowId: string,
  payload: ChangePayload = {},
): Promise<void> {
  const statement = await enqueueStatement(type, table, rowId, payload);
  await execute(statement.sql, statement.values);
  announceEnqueued(type, table, rowId);
}

/**
 * The INSERT that appends one change, for a write that runs it in one batch with its own
 * statements; once the batch has committed, the writer calls `announceEnqueued`.
 */
export async function enqueueStatement(
  type: SyncChangeType,
  table: string,
  rowId: string,
  payload: ChangePayload = {},
): Promise<BatchStatement> {
  const nowMs = Date.now();
  const createdAt = new Date(nowMs).toISOString();
  const deviceId = getDeviceId();
  const clientTransactionId = clientTransactionIdFor({ type, table, rowId }, payload);
  const stored = storedPayload(await sealPassword(payload, deviceId), {
    deviceId,
    createdAt,
    clientTransactionId,
  });
  return {
    sql: `INSERT INTO sync_queue (type, table_name, row_id, payload, timestamp, device_id, status,
       attempts, checkpoint_id, batch_id, operation_order, dependency_order)
     VALUES (?, ?, ?, ?, ?, ?, 'pending', 0, ?, NULL, ?, NULL)`,
    values: [
      type,
      table,
      rowId,
      JSON.stringify(stored),
      createdAt,
      deviceId,
      clientTransactionId,
      nowMs,
    ],
  };
}

/**
 * Runs a local write's statements and appends its change in one transaction, so that a pull
 * can never come between the two and overwrite the write; announces the change once committed.
 */
export async function commitWithChange(
  statements: readonly BatchStatement[],
  type: SyncChangeType,
  table: string,
  rowId: string,
  payload: ChangePayload = {},
): Promise<void> {
  const change = await enqueueStatement(type, table, rowId, payload);
  await batch([...statements, change]);
  announceEnqueued(type, table, rowId);
}

/** Logs a committed change and tells screens and the sync engine about it. */
export function announceEnqueued(type: SyncChangeType, table: string, rowId: string): void {
  console.info(`[offline] sync_queue enqueue: type=${type} table=${table} rowId=${rowId}`);
  emitDataChanged();
}

// An initial password for a new staff account waits in the queue until it is pushed; it
// is kept sealed under this device's key, never in the clear.
async function sealPassword(payload: ChangePayload, deviceId: string): Promise<ChangePayload> {
  const password = payload.password;
  if (password === undefined || password === null) return payload;
  const plain = typeof password === 'string' ? password : JSON.stringify(password);
  return { ...payload, password: await encryptToken(plain, deviceId) };
}

/** The password of a queued change in the clear, for the push; empty when it cannot be opened. */
export async function decryptQueuedPassword(
  row: Pick<SyncQueueRow, 'payload' | 'device_id'>,
): Promise<string> {
  const sealed = readPayload(row).password;
  if (typeof sealed !== 'string') return '';
  return decryptStoredToken(sealed, row.device_id);
}

/** The change's payload as an object; an unreadable payload reads as empty. */
export function readPayload(row: Pick<SyncQueueRow, 'payload'>): ChangePayload {
  try {
    const parsed: unknown = JSON.parse(row.payload);
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
      return parsed as ChangePayload;
    }
  } catch (error) {
    console.warn('[sync-queue] unreadable payload:', error);
    return {};
  }
  console.warn('[sync-queue] payload is not an object');
  return {};
}

/** Rows still to push, oldest first. */
export async function getPending(limit: number = DEFAULT_PENDING_LIMIT): Promise<SyncQueueRow[]> {
  const count = Math.max(0, Math.floor(orDefault(limit, DEFAULT_PENDING_LIMIT)));
  return selectAll<SyncQueueRow>(
    `SELECT * FROM sync_queue WHERE ${PENDING_CONDITION} ORDER BY id ASC LIMIT ?`,
    [count],
  );
}

export async function pendingCount(): Promise<number> {
  const row = await selectOne<{ n: number | null }>(
    `SELECT COUNT(*) AS n FROM sync_queue WHERE ${PENDING_CONDITION}`,
  );
  const n = Number(row?.n ?? 0);
  return Number.isFinite(n) ? n : 0;
}

export async function markSyncing(id: number, batchId: string): Promise<void> {
  await execute(
    `UPDATE sync_queue SET status = 'syncing', last_attempt_at = ?, batch_id = ?, last_error = NULL
     WHERE id = ?`,
    [nowIso(), batchId, id],
  );
}

/** Delivered. A sealed password has done its job and is dropped from the stored payload. */
export async function markSynced(id: number): Promise<void> {
  await execute(
    `UPDATE sync_queue SET status = 'synced', synced_at = ?, last_error = NULL,
       payload = CASE
         WHEN json_valid(payload) AND json_type(payload, '$.password') IS NOT NULL
         THEN json_remove(payload, '$.password')
         ELSE payload
       END
     WHERE id = ?`,
    [nowIso(), id],
  );
}

/** A failure worth retrying: one more attempt counted. */
export async function markFailed(id: number, message: string): Promise<void> {
  await execute(
    `UPDATE sync_queue SET status = 'failed', attempts = attempts + 1, last_attempt_at = ?,
       last_error = ? WHERE id = ?`,
    [nowIso(), cutErrorMessage(message), id],
  );
}

/**
 * A failure that says nothing about the change (no valid sign-in): the row waits for the next
 * push without an attempt counted, so it can never run out of attempts for that reason.
 */
export async function markWaiting(id: number, message: string): Promise<void> {
  await execute(
    `UPDATE sync_queue SET status = 'pending', last_attempt_at = ?, last_error = ? WHERE id = ?`,
    [nowIso(), cutErrorMessage(message), id],
  );
}

/** A failure that retrying cannot fix: the row is never taken again. */
export async function markFailedTerminal(id: number, message: string): Promise<void> {
  await execute(
    `UPDATE sync_queue SET status = 'failed', attempts = ?, last_attempt_at = ?, last_error = ?
     WHERE id = ?`,
    [MAX_RETRY_ATTEMPTS, nowIso(), cutErrorMessage(message), id],
  );
}

/** Deletes delivered rows enqueued more than `days` ago; other rows are never purged. */
export async function purgeSynced(days: number = DEFAULT_PURGE_DAYS): Promise<void> {
  const cutoff = new Date(Date.now() - orDefault(days, DEFAULT_PURGE_DAYS) * DAY_MS).toISOString();
  await execute(`DELETE FROM sync_queue WHERE status = 'synced' AND timestamp < ?`, [cutoff]);
}

/**
 * Returns rows left in "syncing" by a closed window or a crash to "pending" once their last
 * attempt (or, without one, their enqueueing) is at least `ageMs` old.
 */
export async function resetStaleSyncingRows(ageMs: number = DEFAULT_STALE_AGE_MS): Promise<void> {
  const cutoff = new Date(Date.now() - orDefault(ageMs, DEFAULT_STALE_AGE_MS)).toISOString();
  await execute(
    `UPDATE sync_queue SET status = 'pending', last_error = ?
     WHERE status = 'syncing' AND COALESCE(last_attempt_at, timestamp) <= ?`,
    [STALE_SYNCING_MESSAGE, cutoff],
  );
}
