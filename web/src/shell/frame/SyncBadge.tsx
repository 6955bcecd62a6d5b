// The desktop sync badge: changes still waiting for the cloud, changes that failed for good,
// when the last cycle completed, whether sending needs an online sign-in, and "Sync Now" for a
// cycle on demand.

import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { errorMessage } from '../../lib/errors';
import { latestRead } from '../../lib/latest-read';
import { getLastSyncAt, isSignInNeeded, runSync } from '../../sync/engine';
import { SYNC_STATUS_EVENT } from '../../sync/last-sync';
import { pendingCount } from '../../platform/queue/queue';
import { finalFailureCount } from '../../platform/queue/queue-admin';
import { Button, useToast } from '../../ui';
import { useConnectivity } from './connectivity';
import {
  SIGN_IN_NEEDED_TEXT,
  lastSyncHint,
  notSentText,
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

interface QueueState {
  pending: number;
  notSent: number;
}

/** The pending and given-up counts, read at start and on every sync status and data change. */
function useQueueState(): [QueueState, () => void] {
  const [state, setState] = useState<QueueState>({ pending: 0, notSent: 0 });
  const [reader] = useState(() =>
    latestRead(
      () => Promise.all([pendingCount(), finalFailureCount()]),
      ([pending, notSent]) => setState({ pending, notSent }),
      (error: unknown) => {
        // The last counts stay on screen.
        console.warn('[frame] pending count unavailable:', errorMessage(error));
      },
    ),
  );
  useEffect(() => {
    const onEvent = () => reader();
    onEvent();
    window.addEventListener(SYNC_STATUS_EVENT, onEvent);
    window.addEventListener(DATA_CHANGED_EVENT, onEvent);
    return () => {
      window.removeEventListener(SYNC_STATUS_EVENT, onEvent);
      window.removeEventListener(DATA_CHANGED_EVENT, onEvent);
    };
  }, [reader]);
  return [state, reader];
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

export interface SyncBadgeProps {
  /** Links changes that failed for good to the sync queue, where they can be retried. */
  canReviewQueue?: boolean;
}

export function SyncBadge({ canReviewQueue = false }: SyncBadgeProps) {
  const { isOnline } = useConnectivity();
  const [{ pending, notSent }, readPending] = useQueueState();
  const { lastSyncAt, now } = useSyncClock();
  const [running, setRunning] = useState(false);
  const toast = useToast();

  async function syncNow() {
    setRunning(true);
    let outcome: SyncToast;
    try {
      const result = await runSync();
      readPending();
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
  const failed = notSent > 0 ? notSentText(notSent) : null;
  // Read on each render: the sync status event that follows every cycle renders the badge.
  const signInNeeded = pending > 0 && isSignInNeeded();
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
      {signInNeeded ? <p className="k-sync-badge__notice">{SIGN_IN_NEEDED_TEXT}</p> : null}
      {failed ? (
        <p className="k-sync-badge__failed" title={failed.hint}>
          {failed.label}
          {canReviewQueue ? (
            <>
              {' · '}
              <Link to="/admin/sync-queue">Review</Link>
            </>
          ) : null}
        </p>
      ) : null}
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
