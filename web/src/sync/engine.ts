// The sync engine of the desktop window: a jittered schedule of sync cycles, a quicker cycle
// after the network comes back, and cycles on demand. The page's engine is made on first use;
// tests make their own with a controlled clock, network and pull.

import { cachedAccessToken } from '../platform/cloud/access-token';
import { readSession } from '../platform/cloud/auth';
import { errorMessage } from '../lib/errors';
import { BackoffTable } from './backoff';
import { systemClock, type SyncClock, type TimerHandle } from './clock';
import { webViewConnectivity, type Connectivity } from './connectivity';
import { SyncCycle, type SyncResult } from './cycle';
import { pullAll, type PullSummary } from './pull';
import { pendingCount, resetStaleSyncingRows } from '../platform/queue/queue';
import { firstCycleDelay, reconnectDelay, rhythmDelay } from './schedule';

export type { SyncResult } from './cycle';
export { getLastSyncAt, isSignInNeeded, markLastSync } from './last-sync';

export interface SyncEngineOptions {
  clock?: SyncClock;
  connectivity?: Connectivity;
  pull?: () => Promise<PullSummary>;
  hasSession?: () => Promise<boolean>;
}

// The token the cloud client holds while it is valid; without one, the session is read, which
// renews it when it can (the auth lock bounds that read in time).
async function hasCloudSession(): Promise<boolean> {
  if (cachedAccessToken() !== null) return true;
  try {
    return (await readSession()) !== null;
  } catch (error) {
    console.info('[sync-engine] no usable session; pushes wait:', errorMessage(error));
    return false;
  }
}

export interface SyncEngine {
  start(): void;
  stop(): void;
  runSync(): Promise<SyncResult>;
  getPendingCount(): Promise<number>;
  /** The in-memory back-off waits (row id → earliest next attempt). */
  readonly backoff: BackoffTable;
}

export function createSyncEngine(options: SyncEngineOptions = {}): SyncEngine {
  const clock = options.clock ?? systemClock;
  const connectivity = options.connectivity ?? webViewConnectivity;
  const backoff = new BackoffTable();
  const cycle = new SyncCycle({
    clock,
    backoff,
    connectivity,
    pull: options.pull ?? (() => pullAll(clock)),
    hasSession: options.hasSession ?? hasCloudSession,
  });

  let started = false;
  let loopTimer: TimerHandle = null;
  let reconnectTimer: TimerHandle = null;
  let removeListener: (() => void) | null = null;

  function scheduleLoop(delayMs: number, failureLabel: string, before?: Promise<void>): void {
    loopTimer = clock.setTimer(() => {
      loopTimer = null;
      void Promise.resolve(before)
        .then(() => cycle.run())
        .catch((error: unknown) => console.error(failureLabel, error))
        .finally(() => {
          // Each wait starts when the previous cycle has ended.
          if (started) scheduleLoop(rhythmDelay(clock), '[sync] Sync cycle execution failed:');
        });
    }, delayMs);
  }

  function onOnline(): void {
    backoff.clear();
    if (reconnectTimer !== null) clock.clearTimer(reconnectTimer);
    reconnectTimer = clock.setTimer(() => {
      reconnectTimer = null;
      void cycle
        .run()
        .catch((error: unknown) => console.error('[sync] Sync cycle execution failed:', error));
    }, reconnectDelay(clock));
  }

  return {
    backoff,
    start() {
      if (started) return;
      started = true;
      // Rows a closed window left in "syncing" are taken up again by the first cycle.
      const reset = resetStaleSyncingRows(0).catch((error: unknown) =>
        console.error('[sync-engine] could not reset interrupted changes:', error),
      );
      scheduleLoop(firstCycleDelay(clock), '[sync] Initial boot sync failed:', reset);
      removeListener = connectivity.onOnline(onOnline);
    },
    stop() {
      started = false;
      if (loopTimer !== null) clock.clearTimer(loopTimer);
      if (reconnectTimer !== null) clock.clearTimer(reconnectTimer);
      loopTimer = null;
      reconnectTimer = null;
      removeListener?.();
      removeListener = null;
    },
    runSync: () => cycle.run(),
    getPendingCount: () => pendingCount(),
  };
}

let pageEngine: SyncEngine | null = null;

function engine(): SyncEngine {
  pageEngine ??= createSyncEngine();
  return pageEngine;
}

export function startSyncEngine(): void {
  engine().start();
}

export function stopSyncEngine(): void {
  pageEngine?.stop();
}

export function runSync(): Promise<SyncResult> {
  return engine().runSync();
}

export function getPendingCount(): Promise<number> {
  return pendingCount();
}
