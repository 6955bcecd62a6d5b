// One push batch: up to 50 queued changes, oldest first, strictly one after the other. Each
// change is marked syncing, replayed by its handler and marked synced; a failure is recorded
// on its row (retryable ones with a back-off wait) and never stops the batch.

import { errorMessage } from '../lib/errors';
import { withTimeout } from '../lib/with-timeout';
import { BackoffTable, retryDelay } from './backoff';
import { batchName } from './batch-name';
import type { SyncClock } from './clock';
import { isRetryableSyncError, isSignInFailure } from './failure-kind';
import { pushRegistry } from '../platform/queue/push-registry';
import type { ChangePayload } from '../platform/queue/queue-payload';
import { RefusedChangeError } from '../platform/queue/refused-change';
import {
  getPending,
  markFailed,
  markFailedTerminal,
  markSynced,
  markSyncing,
  markWaiting,
  resetStaleSyncingRows,
  type SyncQueueRow,
} from '../platform/queue/queue';

export const PUSH_BATCH_LIMIT = 50;
/** A push that has had no answer for this long is counted as failed, so the cycle goes on. */
export const PUSH_TIMEOUT_MS = 60_000;
export const TERMINAL_PREFIX = '[terminal] ';

export interface PushResult {
  pushed: number;
  failed: number;
}

export interface PushContext {
  readonly clock: SyncClock;
  readonly backoff: BackoffTable;
}

/**
 * Pushes one batch. Failures of single changes are recorded on their rows; a failure of the
 * queue itself (it cannot be read or a row cannot be marked) ends the batch with that error.
 */
export async function pushBatch(context: PushContext): Promise<PushResult> {
  await resetStaleSyncingRows();
  const rows = await getPending(PUSH_BATCH_LIMIT);
  const batchStart = context.clock.now();
  const batchId = batchName(batchStart, context.clock);
  const result: PushResult = { pushed: 0, failed: 0 };

  for (const row of rows) {
    if (context.backoff.holds(row.id, batchStart)) continue;
    await markSyncing(row.id, batchId);
    let failure: unknown = null;
    try {
      // The cloud client has no time limit of its own: a connection that dies without a
      // reset would otherwise hold the cycle, and with it every later one, for good. The late
      // answer, if any, is harmless: the change is retried under the same idempotency key.
      await withTimeout(
        pushChange(row, batchId, new Date(context.clock.now()).toISOString()),
        PUSH_TIMEOUT_MS,
        `Push timed out after ${PUSH_TIMEOUT_MS / 1000} s without an answer.`,
        context.clock,
      );
    } catch (error) {
      failure = error;
    }
    if (failure === null) {
      await markSynced(row.id);
      context.backoff.release(row.id);
      result.pushed += 1;
    } else {
      await recordFailure(row, failure, batchStart, context);
      result.failed += 1;
    }
  }
  return result;
}

async function recordFailure(
  row: SyncQueueRow,
  failure: unknown,
  batchStart: number,
  context: PushContext,
): Promise<void> {
  const message = errorMessage(failure);
  console.warn(`[sync-engine] push failed for ${row.type}#${row.id}:`, message);
  const attempts = Number(row.attempts) || 0;
  if (isSignInFailure(failure)) {
    // The sign-in lapsed during the batch: nothing is wrong with the change itself.
    await markWaiting(row.id, message);
    context.backoff.hold(row.id, batchStart + retryDelay(attempts + 1, context.clock));
  } else if (isRetryableSyncError(failure)) {
    await markFailed(row.id, message);
    context.backoff.hold(row.id, batchStart + retryDelay(attempts + 1, context.clock));
  } else {
    await markFailedTerminal(row.id, TERMINAL_PREFIX + message);
    context.backoff.release(row.id);
  }
}

/** Replays one queued change in the cloud through the handler registered for its type. */
async function pushChange(row: SyncQueueRow, batchId: string, nowIso: string): Promise<void> {
  const handler = pushRegistry.handlerFor(row.type);
  if (handler === undefined) throw new RefusedChangeError(`Unknown sync action: ${row.type}`);
  await handler({ row, payload: parsedPayload(row), batchId, nowIso });
}

// A payload that is not a JSON object cannot be replayed; pushing it as empty would send
// nulls to the cloud, so it is refused for good instead.
function parsedPayload(row: SyncQueueRow): ChangePayload {
  let parsed: unknown;
  try {
    parsed = JSON.parse(row.payload);
  } catch (error) {
    throw new RefusedChangeError(
      `Malformed payload of ${row.type}#${row.id}: ${errorMessage(error)}`,
      { cause: error },
    );
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new RefusedChangeError(`Malformed payload of ${row.type}#${row.id}: not an object.`);
  }
  return parsed as ChangePayload;
}
