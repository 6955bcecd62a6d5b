// One push batch: up to 50 queued changes, oldest first, strictly one after the other. Each
// change is marked syncing, replayed by its handler and marked synced; a failure is recorded
// on its row (retryable ones with a back-off wait) and never stops the batch.

import { errorMessage } from '../host/bridge';
import { BackoffTable, retryDelay } from './backoff';
import { batchName } from './batch-name';
import type { SyncClock } from './clock';
import { isRetryableSyncError } from './failure-kind';
import { pushChange } from './handlers';
import {
  getPending,
  markFailed,
  markFailedTerminal,
  markSynced,
  markSyncing,
  resetStaleSyncingRows,
  type SyncQueueRow,
} from './queue';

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
      await withTimeout(
        pushChange(row, batchId, new Date(context.clock.now()).toISOString()),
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
      await recordFailure(row, errorMessage(failure), batchStart, context);
      result.failed += 1;
    }
  }
  return result;
}

async function recordFailure(
  row: SyncQueueRow,
  message: string,
  batchStart: number,
  context: PushContext,
): Promise<void> {
  console.warn(`[sync-engine] push failed for ${row.type}#${row.id}:`, message);
  if (isRetryableSyncError(message)) {
    await markFailed(row.id, message);
    const attempts = Number(row.attempts) || 0;
    context.backoff.hold(row.id, batchStart + retryDelay(attempts + 1, context.clock));
  } else {
    await markFailedTerminal(row.id, TERMINAL_PREFIX + message);
    context.backoff.release(row.id);
  }
}

// The cloud client has no time limit of its own: a connection that dies without a reset
// would otherwise hold the cycle, and with it every later one, for good. The late answer, if
// any, is harmless: the change is retried under the same idempotency key.
function withTimeout(work: Promise<void>, clock: SyncClock): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = clock.setTimer(() => {
      reject(new Error(`Push timed out after ${PUSH_TIMEOUT_MS / 1000} s without an answer.`));
    }, PUSH_TIMEOUT_MS);
    work.then(
      () => {
        clock.clearTimer(timer);
        resolve();
      },
      (error: unknown) => {
        clock.clearTimer(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}
