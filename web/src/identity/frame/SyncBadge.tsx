// The desktop sync badge: changes still waiting for the cloud, when the last cycle completed,
// and "Sync Now" for a cycle on demand.

import { useCallback, useEffect, useState } from 'react';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { errorMessage } from '../../lib/errors';
import { getLastSyncAt, runSync } from '../../sync/engine';
import { SYNC_STATUS_EVENT } from '../../sync/last-sync';
import { pendingCount } from '../../sync/queue/queue';
import { Button, useToast } from '../../ui';
import { useConnectivity } from './connectivity';
import {
  lastSyncHint,
  pendingText,
  syncNowHint,
  syncNowToast,
  syncStatusText,
  type SyncToast,
} from './sync-status-text';

const TICK_MS = 30_000;

function lastSyncMs(): number | null {
  return getLastSyncAt()?.getTime() ?? null;
}

/** The pending count, read at start and on every sync status and data change. */
function usePendingCount(): [number, () => Promise<void>] {
  const [count, setCount] = useState(0);
  const read = useCallback(
    () =>
      pendingCount().then(setCount, (error: unknown) => {
        // The last count stays on screen.
        console.warn('[frame] pending count unavailable:', errorMessage(error));
      }),
    [],
  );
  useEffect(() => {
    const onEvent = () => void read();
    onEvent();
    window.addEventListener(SYNC_STATUS_EVENT, onEvent);
    window.addEventListener(DATA_CHANGED_EVENT, onEvent);
    return () => {
      window.removeEventListener(SYNC_STATUS_EVENT, onEvent);
      window.removeEventListener(DATA_CHANGED_EVENT, onEvent);
    };
  }, [read]);
  return [count, read];
}

/** The last sync time and the clock, renewed on sync status events and every 30 s. */
function useSyncClock(): { lastSyncAt: number | null; now: number } {
  const [state, setState] = useState(() => ({ lastSyncAt: lastSyncMs(), now: Date.now() }));
  useEffect(() => {
    const update = () => setState({ lastSyncAt: lastSyncMs(), now: Date.now() });
    const timer = window.setInterval(update, TICK_MS);
    window.addEventListener(SYNC_STATUS_EVENT, update);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener(SYNC_STATUS_EVENT, update);
    };
  }, []);
  return state;
}

function toastText(toast: SyncToast): string {
  return toast.detail ? `${toast.title}. ${toast.detail}` : toast.title;
}

export function SyncBadge() {
  const { isOnline } = useConnectivity();
  const [pending, readPending] = usePendingCount();
  const { lastSyncAt, now } = useSyncClock();
  const [running, setRunning] = useState(false);
  const toast = useToast();

  async function syncNow() {
    setRunning(true);
    let outcome: SyncToast;
    try {
      const result = await runSync();
      await readPending();
      emitDataChanged();
      outcome = syncNowToast({
        failed: result.failed,
        pushed: result.pushed,
        pulled: result.pulled ? 1 : 0,
        pendingAfter: result.pendingAfter,
      });
    } catch (error) {
      console.warn('[frame] manual sync failed:', errorMessage(error));
      outcome = syncNowToast(error instanceof Error ? error : new Error(errorMessage(error)));
    } finally {
      setRunning(false);
    }
    toast.show(toastText(outcome), outcome.tone);
  }

  const status = syncStatusText({ online: isOnline, running, lastSyncAt, now });
  const waiting = pending > 0 ? pendingText(pending) : null;
  return (
    <div className="k-sync-badge" data-testid="sync-badge">
      <div className="k-sync-badge__row">
        <span
          className={`k-sync-badge__dot k-sync-badge__dot--${isOnline ? 'online' : 'offline'}`}
          aria-hidden="true"
        />
        <span className="k-sync-badge__status" title={lastSyncHint(lastSyncAt)}>
          {status}
        </span>
        {waiting ? (
          <span className="k-sync-badge__pending" title={waiting.hint}>
            {waiting.label}
          </span>
        ) : null}
      </div>
      <Button
        size="sm"
        variant="secondary"
        block
        disabled={!isOnline || running}
        loading={running}
        title={syncNowHint(isOnline, running)}
        onClick={() => void syncNow()}
      >
        Sync Now
      </Button>
    </div>
  );
}
